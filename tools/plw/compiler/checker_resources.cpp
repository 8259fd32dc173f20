// The checker on resources: ids given once, menus, mirrored images, and the ids of
// the module's resources that native calls name as constants.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "module/format.h"
#include "natives/native_catalog.h"
#include "tools/plw/compiler/checker_passes.h"

namespace pellamy::lang::checking {

namespace {

constexpr int32_t kNoImageId = -1;

// Menu item flags of the platform's AppendMenu encoding.
constexpr uint32_t kMenuSeparator = 0x800;
constexpr int64_t kMin16 = -32768;
constexpr int64_t kMax16Unsigned = 65535;

enum class Resource : uint8_t { Image, Sound, Menu, MenuItem };

// The natives that take an id of the module's resources, and where.
struct ResourceArgument {
  const char* native;
  size_t argument;
  Resource kind;
};
constexpr ResourceArgument kResourceArguments[] = {
    {"AddPlacement", 0, Resource::Image},       {"InsertPlacement", 1, Resource::Image},
    {"SetPlacement", 1, Resource::Image},       {"GetImageSize", 0, Resource::Image},
    {"PlayModuleSound", 0, Resource::Sound},    {"ShowPopupMenu", 0, Resource::Menu},
    {"SetMenuItemEnabled", 0, Resource::Menu},  {"SetMenuItemEnabled", 1, Resource::MenuItem},
    {"SetMenuItemChecked", 0, Resource::Menu},  {"SetMenuItemChecked", 1, Resource::MenuItem},
    {"GetMenuItemFlagsVar", 0, Resource::Menu}, {"GetMenuItemFlagsVar", 1, Resource::MenuItem},
    {"GetMenuItemFlags", 0, Resource::Menu},    {"GetMenuItemFlags", 1, Resource::MenuItem},
};

void MenuItems(const std::vector<ModuleWriter::MenuNode>& nodes, std::set<int16_t>& out) {
  for (const ModuleWriter::MenuNode& n : nodes) {
    if (n.submenu) {
      MenuItems(n.children, out);
    } else if ((n.flags & kMenuSeparator) == 0) {
      out.insert(n.id);
    }
  }
}

}  // namespace

void Checker::NoteResourceUse(const Expr& call) {
  if (call.native->name == "LoadImageFile") loadsImages_ = true;
  for (const ResourceArgument& r : kResourceArguments) {
    if (call.native->name == r.native) {
      resourceCalls_.push_back(&call);
      return;
    }
  }
}

// An id given as a constant that the module does not define is an error:
// the call would find nothing. Images are left alone when the module
// loads images at run time, which take ids the module does not declare.
void Checker::ResourceUses() {
  const std::set<int32_t> images(out_.imageIds.begin(), out_.imageIds.end());
  const std::set<int32_t> sounds(out_.soundIds.begin(), out_.soundIds.end());
  std::map<int16_t, std::set<int16_t>> menus;
  std::set<int16_t> anyItem;
  for (const ModuleWriter::Menu& m : out_.menus) {
    MenuItems(m.entries, menus[m.id]);
    MenuItems(m.entries, anyItem);
  }
  auto constant = [&](const Expr& arg, int32_t& out) {
    ConstValue v;
    if (!TryConstant(arg, consts_, v) || !IsInteger(v.kind)) return false;
    out = static_cast<int32_t>(v.bits);
    return true;
  };
  for (const Expr* call : resourceCalls_) {
    int32_t menu = 0;
    bool menuKnown = false;
    for (const ResourceArgument& r : kResourceArguments) {
      if (call->native->name != r.native || r.argument >= call->kids.size()) continue;
      const Expr& arg = *call->kids[r.argument];
      int32_t id = 0;
      if (!constant(arg, id)) continue;
      const int16_t id16 = static_cast<int16_t>(id);
      switch (r.kind) {
        case Resource::Image:
          // -1 is the placement of no image (GetPlacement's id for one),
          // meant where it is written.
          if (images.count(id) || id == kNoImageId) break;
          if (!loadsImages_) {
            Error(arg.at, "the module has no image " + std::to_string(id));
          } else {
            // Loaded images take the ids that declared ones leave free,
            // which the compiler cannot follow.
            Warn(arg.at, "the module declares no image " + std::to_string(id) +
                             "; only an image that LoadImageFile loads can have this id");
          }
          break;
        case Resource::Sound:
          if (!sounds.count(id)) Error(arg.at, "the module has no sound " + std::to_string(id));
          break;
        case Resource::Menu:
          menuKnown = menus.count(id16) != 0;
          menu = id;
          if (!menuKnown) Error(arg.at, "the module has no menu " + std::to_string(id));
          break;
        case Resource::MenuItem:
          if (menuKnown && !menus[static_cast<int16_t>(menu)].count(id16)) {
            Error(arg.at,
                  "the menu " + std::to_string(menu) + " has no item " + std::to_string(id));
          } else if (!menuKnown && !anyItem.count(id16)) {
            Error(arg.at, "no menu of the module has an item " + std::to_string(id));
          }
          break;
      }
    }
  }
}

void Checker::UniqueIds(const std::vector<ExprPtr*>& ids, const char* what,
                        std::vector<int32_t>& out) {
  std::map<int32_t, bool> seen;
  for (ExprPtr* id : ids) {
    int64_t v = 0;
    if (!IntConstant(**id, INT32_MIN, INT32_MAX, what, v)) v = 0;
    int32_t n = static_cast<int32_t>(v);
    if (seen.count(n))
      Error((*id)->at, std::string("the ") + what + " " + std::to_string(n) + " is used twice");
    seen[n] = true;
    out.push_back(n);
  }
}

bool Checker::MenuEntries(std::vector<MenuEntry>& in, std::vector<ModuleWriter::MenuNode>& out) {
  for (MenuEntry& e : in) {
    ModuleWriter::MenuNode node;
    node.text = e.text;
    if (e.type == MenuEntry::Type::Submenu) {
      node.submenu = true;
      MenuEntries(e.children, node.children);
    } else if (e.type == MenuEntry::Type::Separator) {
      node.flags = kMenuSeparator;
    } else {
      int64_t id = 0;
      if (IntConstant(*e.id, kMin16, kMax16Unsigned, "a command id", id)) {
        node.id = static_cast<int16_t>(static_cast<uint16_t>(id));
      }
      if (e.flags) {
        int64_t f = 0;
        if (IntConstant(*e.flags, INT32_MIN, UINT32_MAX, "the item flags", f)) {
          node.flags = static_cast<uint32_t>(f);
        }
      }
      if (e.grayed) node.flags |= fmt::kMenuGrayed;
      if (e.checked) node.flags |= fmt::kMenuChecked;
    }
    out.push_back(std::move(node));
  }
  return true;
}

void Checker::Resources() {
  std::vector<ExprPtr*> ids;
  for (ImageDecl& d : src_.images) ids.push_back(&d.id);
  UniqueIds(ids, "image id", out_.imageIds);
  ids.clear();
  // A mirror is made of a picture read from a file, not of another mirror.
  for (const ImageDecl& d : src_.images) {
    int32_t of = -1;
    int64_t id = 0;
    if (d.mirrorOf && IntConstant(*d.mirrorOf, INT32_MIN, INT32_MAX, "an image id", id)) {
      for (size_t k = 0; k < src_.images.size() && k < out_.imageIds.size(); ++k) {
        if (out_.imageIds[k] == id && !src_.images[k].mirrorOf) of = static_cast<int32_t>(k);
      }
      if (of < 0) {
        Error(d.mirrorOf->at,
              "the module has no image " + std::to_string(id) + " read from a file to mirror");
      }
    }
    out_.imageMirrors.push_back(of);
  }
  for (SoundDecl& d : src_.sounds) ids.push_back(&d.id);
  UniqueIds(ids, "sound id", out_.soundIds);
  std::map<int16_t, bool> seen;
  for (MenuDecl& d : src_.menus) {
    ModuleWriter::Menu menu;
    int64_t id = 0;
    if (IntConstant(*d.id, kMin16, kMax16Unsigned, "a menu id", id)) {
      menu.id = static_cast<int16_t>(static_cast<uint16_t>(id));
      if (seen.count(menu.id))
        Error(d.id->at, "the menu id " + std::to_string(id) + " is used twice");
      seen[menu.id] = true;
    }
    MenuEntries(d.entries, menu.entries);
    out_.menus.push_back(std::move(menu));
  }
  std::map<std::string, bool> icons;
  for (const IconDecl& d : src_.icons) {
    if (icons.count(d.slot)) Error(d.at, "the icon " + Quote(d.slot) + " is given twice");
    icons[d.slot] = true;
  }
  out_.moduleVariables = std::move(moduleVariables_);
}

}  // namespace pellamy::lang::checking
