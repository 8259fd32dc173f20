#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/menus.h"

namespace pellamy {

// The menu on one line, for a stream: items as "text (id)" with their
// grayed, disabled and checked marks, separators as "---", submenus as
// "text > { ... }". UTF-8.
std::string DescribePopupMenu(const PopupMenu& menu);

// Popup menus that a user would have seen, written on a stream instead and
// answered at once. The user's choices are given in advance (`plw run
// --pick ID`, in turn): the first showing whose menu holds an item with the
// next command id that can be chosen (not grayed, not disabled, not a
// separator) chooses it, once; every other showing closes without a choice.
class HeadlessMenuService final : public MenuService {
 public:
  // Writes "[menu] " and the description to `stream` unless it is null,
  // runs `whileOpen`, standing for the events a platform dispatches while
  // the menu is open, then answers.
  uint32_t ShowPopupMenu(const PopupMenu& menu) override;

  // Choices not delivered yet, oldest first; taking them empties the list.
  std::vector<uint32_t> TakeChoices();

  std::FILE* stream = nullptr;
  std::optional<int32_t> pick;  // compared as 16-bit ids
  std::deque<int32_t> picks;    // the choices after `pick`, in turn
  std::function<void()> whileOpen;
  std::vector<PopupMenu> shown;

 private:
  std::vector<uint32_t> choices_;
};

// Hands every pending choice to menuCommand (the session's MenuCommand), as
// the platform posts it to the character window once the event that showed
// the menu has ended.
void DeliverMenuChoices(HeadlessMenuService& menus,
                        const std::function<void(uint32_t command)>& menuCommand);

}  // namespace pellamy
