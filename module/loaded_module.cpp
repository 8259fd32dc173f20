/*
 * Loads a module in a fixed order and presents its own images and the run-time images as one index
 * range. Both loaders release the previous module, fill image_ and pass to Finish, which stops at
 * the first step that fails. Index lookups subtract the module image count to get a place in the
 * run-time list, so removing a run-time image shifts the indexes of those after it.
 */
#include "module/loaded_module.h"

#include <cstdio>
#include <new>
#include <utility>

#include "base/error_codes.h"
#include "base/last_error.h"

namespace pellamy {

bool LoadedModule::LoadModuleFile(const std::string& path, ProfileService& profile,
                                  const std::string& settingsPath, const PrepareHook& prepare) {
  ReleaseModule();
  path_ = path;
  if (!image_.Load(path)) return false;
  return Finish(profile, settingsPath, prepare);
}

bool LoadedModule::LoadModuleBytes(std::vector<uint8_t> file, ProfileService& profile,
                                   const std::string& settingsPath, const PrepareHook& prepare) {
  ReleaseModule();
  if (!image_.LoadFromBytes(std::move(file))) return false;
  return Finish(profile, settingsPath, prepare);
}

bool LoadedModule::Finish(ProfileService& profile, const std::string& settingsPath,
                          const PrepareHook& prepare) {
  if (prepare && !prepare(image_)) return false;
  if (!BuildImageRegions() || !CollectImageIds()) return false;
  paletteBaseCount = image_.PaletteCountInUse();
  const std::string section = image_.ModuleName();
  fieldRevisionX = profile.ReadInt(settingsPath, section, kFieldRevisionXKey, 0);
  fieldRevisionY = profile.ReadInt(settingsPath, section, kFieldRevisionYKey, 0);
  return true;
}

bool LoadedModule::BuildImageRegions() {
  try {
    regions_.resize(static_cast<size_t>(image_.ImageCount()));
  } catch (const std::bad_alloc&) {
    SetLastErrorCode(kErrorNoMemoryForModule);
    return false;
  }
  // regions_[j] belongs to module image j; RegionByIndex relies on this shared order.
  for (int32_t j = 0; j < image_.ImageCount(); ++j) {
    ImageView view;
    image_.ModuleImageAt(j, view);
    regions_[static_cast<size_t>(j)] = ScanImageRegion(view.width, view.height, view.bitsPerPixel,
                                                       view.rows, image_.ModuleTransparency(j));
  }
  return true;
}

bool LoadedModule::CollectImageIds() {
  try {
    std::vector<int32_t> ids(static_cast<size_t>(image_.ImageCount()));
    for (int32_t j = 0; j < image_.ImageCount(); ++j)
      ids[static_cast<size_t>(j)] = image_.ModuleImageIdAt(j);
    runtimeImages_.Reset(std::move(ids));
  } catch (const std::bad_alloc&) {
    SetLastErrorCode(kErrorNoMemoryForModule);
    return false;
  }
  return true;
}

void LoadedModule::FreeImageRegions() {
  regions_.clear();
  // clear() alone would keep the vector's capacity, so this asks for the memory back as well.
  regions_.shrink_to_fit();
  runtimeImages_.Clear();
}

void LoadedModule::AddRuntimeImage(RuntimeImage image) { runtimeImages_.Add(std::move(image)); }

int32_t LoadedModule::RemoveRuntimeImage(int32_t id) {
  const int32_t place = runtimeImages_.Remove(id);
  // place counts within the run-time list only: with three module images, removing the second
  // run-time image (place 1) returns 4.
  return place < 0 ? -1 : image_.ImageCount() + place;
}

void LoadedModule::SaveFieldRevision(ProfileService& profile, const std::string& settingsPath) {
  // Out of memory the correction is lost, but the module is still released
  // and the program goes on.
  if (Loaded()) try {
      // The section name is read from image_, so the values must be written before ReleaseModule
      // below. Finish reads the same section and keys on the next load.
      const std::string section = image_.ModuleName();
      // The longest 32-bit value, -2147483648, needs 12 bytes with its terminator.
      char text[16];
      std::snprintf(text, sizeof text, "%d", static_cast<int>(fieldRevisionX));
      profile.WriteString(settingsPath, section, kFieldRevisionXKey, text);
      std::snprintf(text, sizeof text, "%d", static_cast<int>(fieldRevisionY));
      profile.WriteString(settingsPath, section, kFieldRevisionYKey, text);
    } catch (const std::bad_alloc&) {
    }
  ReleaseModule();
}

void LoadedModule::ReleaseModule() {
  FreeImageRegions();
  image_.Release();
  paletteBaseCount = 0;
}

int32_t LoadedModule::ImageTotal() const {
  return image_.ImageCount() + static_cast<int32_t>(RuntimeImages().size());
}

// For a run-time image the view points into that image's own buffers, so it must not outlive the
// image. Adding or removing other images leaves it valid, because list nodes don't move.
bool LoadedModule::ImageByIndex(int32_t index, ImageView& out) const {
  if (image_.ModuleImageAt(index, out)) return true;
  int32_t k = index - image_.ImageCount();
  if (index < 0 || k < 0 || k >= static_cast<int32_t>(RuntimeImages().size())) return false;
  auto it = RuntimeImages().begin();
  std::advance(it, k);
  out.info = it->info.data();
  out.rows = it->pixels.data();
  out.width = it->width;
  out.height = it->height;
  out.bitsPerPixel = it->bitsPerPixel;
  // Rows are padded to four bytes: 5 pixels at 24 bits take 15 bytes, and (15 + 3) & ~3 gives 16.
  out.rowStride =
      (static_cast<size_t>(it->width) * static_cast<size_t>(it->bitsPerPixel / 8) + 3) & ~size_t{3};
  return true;
}

const Region* LoadedModule::RegionByIndex(int32_t index) const {
  if (index < 0) return nullptr;
  if (index < static_cast<int32_t>(regions_.size())) return &regions_[static_cast<size_t>(index)];
  // While regions_ is empty, the index of a module image comes here too; k is then negative and
  // the result is null.
  int32_t k = index - image_.ImageCount();
  if (k < 0 || k >= static_cast<int32_t>(RuntimeImages().size())) return nullptr;
  auto it = RuntimeImages().begin();
  std::advance(it, k);
  return &it->region;
}

// A module image wins over a run-time image with the same id, and among run-time images the
// earliest in the list wins.
int32_t LoadedModule::ImageIndexById(int32_t id) const {
  int32_t j = image_.FindModuleImage(id);
  if (j >= 0) return j;
  int32_t k = 0;
  for (const RuntimeImage& r : RuntimeImages()) {
    if (r.id == id) return image_.ImageCount() + k;
    ++k;
  }
  return -1;
}

int32_t LoadedModule::ImageIdByIndex(int32_t index) const {
  if (index < 0) return -1;
  if (index < image_.ImageCount()) return image_.ModuleImageIdAt(index);
  int32_t k = index - image_.ImageCount();
  if (k >= static_cast<int32_t>(RuntimeImages().size())) return -1;
  auto it = RuntimeImages().begin();
  std::advance(it, k);
  return it->id;
}

}  // namespace pellamy
