#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "host/profile.h"
#include "module/module_image.h"
#include "module/region.h"
#include "module/runtime_images.h"

namespace pellamy {

// Where the host keeps the user's position correction for a module.
inline constexpr const char* kFieldRevisionXKey = "FieldRevisionX";
inline constexpr const char* kFieldRevisionYKey = "FieldRevisionY";

// A loaded module: its image, the regions of its images, its run-time
// images and the user's position correction. The script engine owns one and
// answers the module lookups through it.
class LoadedModule {
 public:
  // Called after the section offsets are known and before the regions are
  // built; the engine allocates its module variables here. A false result
  // fails the load with the code the hook left in the last-error value.
  using PrepareHook = std::function<bool(const ModuleImage&)>;

  // Loads the module file at path; false with the loader's error code in
  // the last-error value. Reads the position correction from the settings
  // file only on success.
  bool LoadModuleFile(const std::string& path, ProfileService& profile,
                      const std::string& settingsPath, const PrepareHook& prepare = {});
  // The same from the file's bytes already in memory.
  bool LoadModuleBytes(std::vector<uint8_t> file, ProfileService& profile,
                       const std::string& settingsPath, const PrepareHook& prepare = {});
  // Writes the position correction to the settings file, then releases.
  void SaveFieldRevision(ProfileService& profile, const std::string& settingsPath);
  void ReleaseModule();

  bool Loaded() const { return !image_.Empty(); }
  const ModuleImage& Image() const { return image_; }
  // Every mutable view of the image counts as a write, so that what was
  // decoded from it can be dropped (ImageWrites changes).
  ModuleImage& MutableImage() {
    ++imageWrites_;
    return image_;
  }
  uint64_t ImageWrites() const { return imageWrites_; }

  std::string ModuleName() const { return image_.ModuleName(); }
  std::string ModuleCreditText() const { return image_.CreditText(); }
  std::string ModuleVersionText() const { return image_.VersionText(); }
  std::string ModuleComment() const { return image_.Comment(); }
  bool UsesConsole() const { return image_.UsesConsole(); }
  const std::string& ModulePath() const { return path_; }
  const uint8_t* Palette() const { return image_.Palette(); }
  uint8_t* MutablePalette() {
    ++imageWrites_;
    return image_.MutablePalette();
  }
  int32_t ColorCount() const { return image_.ColorCount(); }

  // Module images first, then the run-time images.
  int32_t ImageTotal() const;
  bool ImageByIndex(int32_t index, ImageView& out) const;
  const Region* RegionByIndex(int32_t index) const;
  int32_t ImageIndexById(int32_t id) const;
  int32_t ImageIdByIndex(int32_t index) const;

  bool SoundByIndex(int32_t index, BlobView& out) const { return image_.SoundByIndex(index, out); }
  int32_t SoundIndexById(int32_t id) const { return image_.SoundIndexById(id); }
  int32_t FindEventProcedure(int32_t event) const { return image_.FindEventProcedure(event); }
  bool ModuleIcon(bool small, BlobView& out) const { return image_.ModuleIcon(small, out); }

  // The run-time images change only through these, which keep the ids in
  // step with the list.
  const std::list<RuntimeImage>& RuntimeImages() const { return runtimeImages_.Images(); }
  // The smallest id no image has, module or run-time.
  int32_t FreeImageId() const { return runtimeImages_.FreeId(); }
  // Appends the image with the id it carries. May throw std::bad_alloc, and
  // then nothing changed.
  void AddRuntimeImage(RuntimeImage image);
  // Removes the first run-time image with the id; its image index before it
  // went, or -1 when no run-time image has the id.
  int32_t RemoveRuntimeImage(int32_t id);

  int32_t paletteBaseCount = 0;
  int32_t fieldRevisionX = 0;
  int32_t fieldRevisionY = 0;

 private:
  bool Finish(ProfileService& profile, const std::string& settingsPath, const PrepareHook& prepare);
  bool BuildImageRegions();
  bool CollectImageIds();
  void FreeImageRegions();

  ModuleImage image_;
  uint64_t imageWrites_ = 0;
  std::string path_;
  std::vector<Region> regions_;
  RuntimeImageList runtimeImages_;
};

}  // namespace pellamy
