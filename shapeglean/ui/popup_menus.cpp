// The pop-up menus (see popup_menus.h).
#include "ui/popup_menus.h"

#include <cstring>

namespace shapeglean {

using namespace palisk;

// Unhooks the menu from its own paint manager, where WM_CREATE added it as a notifier, so the
// manager keeps no pointer to the menu once it is deleted.
MivoMenuWnd::~MivoMenuWnd() { pm_.RemoveNotifier(this); }

// Callers create the menu with new and never touch the pointer after this call. Without an owner,
// a manager or a paint window there is nothing to parent the menu to, so it deletes itself at
// once.
void MivoMenuWnd::Init(CControlUI* owner, POINT point) {
  if (owner == nullptr || owner->GetManager() == nullptr || owner->GetManager()->GetPaintWindow() == nullptr) {
    delete this;
    return;
  }
  owner_ = owner;
  owner_manager_ = owner->GetManager();
  point_ = point;
  // Registering with the window owner before Create lets the main window's CloseOwnedWindows
  // destroy an open menu; OnFinalMessage releases it again.
  if (window_owner_ != nullptr) window_owner_->Adopt(this);
  // Create sends WM_CREATE, which builds the layout and calls Place with point_ and
  // owner_manager_, so both must be set before this line.
  Create(owner_manager_->GetPaintWindow(), "", WS_POPUP, WS_EX_TOOLWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
         CW_USEDEFAULT, CW_USEDEFAULT);
  ShowWindow(true);
  // The main window keeps its active look while its menu is open.
  if (HWND root = GetAncestorRoot(owner_manager_->GetPaintWindow()); root != nullptr && root->Owner() != nullptr)
    root->Owner()->SendMessage(WM_NCACTIVATE, 1, 0);
}

// Example: a 200x150 menu at (900,700) in a work area of 0..1024 by 0..768. 700+150 > 768, so y
// becomes 768-150 = 618; 900+200 > 1024, so x becomes 1024-200 = 824. A menu taller or wider than
// the area is pinned to its top or left edge.
POINT MivoMenuWnd::Placement(POINT point, SIZE size, const RECT& work_area) {
  POINT at = point;
  if (at.y + size.cy > work_area.bottom)
    at.y = size.cy < work_area.Height() ? work_area.bottom - size.cy : work_area.top;
  if (at.x + size.cx > work_area.right)
    at.x = size.cx < work_area.Width() ? work_area.right - size.cx : work_area.left;
  return at;
}

void MivoMenuWnd::Place() {
  HWND hwnd = GetHWND();
  if (hwnd == nullptr) return;
  const RECT area = Services().WorkArea(GetAncestorRoot(owner_manager_->GetPaintWindow()));
  const POINT at = Placement(point_, SIZE{hwnd->width(), hwnd->height()}, area);
  hwnd->move(at.x, at.y);
}

LRESULT MivoMenuWnd::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE: {
      // The manager is bound to this window before the builder fills it. A failed build is only
      // logged, and a null root is still attached.
      pm_.Init(GetHWND());
      CDialogBuilder builder;
      CControlUI* root = builder.Create(Layout(), "", nullptr, &pm_);
      if (root == nullptr) qWarning("cannot build %s: %s", Layout(), qPrintable(builder.GetLastErrorText()));
      pm_.AttachDialog(root);
      pm_.AddNotifier(this);
      // The corner is set before Place; WM_SIZE later reads it to cut the rounded window region.
      pm_.SetRoundCorner(3, 3);
      Place();
      return 0;
    }
    case WM_SIZE: {
      const SIZE corner = pm_.GetRoundCorner();
      if (wparam != SIZE_MINIMIZED && (corner.cx != 0 || corner.cy != 0))
        Services().SetRoundRegion(GetHWND(), LowWord(lparam) + 1, HighWord(lparam) + 1, corner.cx, corner.cy);
      break;
    }
    case WM_KILLFOCUS:
      // wparam is the window gaining the focus. The close is posted rather than done at once, so
      // this handler returns before the window goes away.
      if (reinterpret_cast<HWND>(wparam) != GetHWND()) PostMessage(WM_CLOSE);
      return 0;
    case WM_KEYDOWN:
      if (wparam == static_cast<WPARAM>(VK_ESCAPE)) {
        Close();
        return 0;
      }
      if (wparam == static_cast<WPARAM>(VK_DOWN) || wparam == static_cast<WPARAM>(VK_UP)) {
        MoveFocus(wparam == static_cast<WPARAM>(VK_DOWN) ? 1 : -1);
        return 0;
      }
      break;
    case WM_MOUSEWHEEL:
      return 0;
    default:
      break;
  }
  LRESULT result = 0;
  // Anything not answered above goes to the menu's paint manager first, then to default window
  // handling.
  if (pm_.MessageHandler(msg, wparam, lparam, result)) return result;
  return CWindowWnd::HandleMessage(msg, wparam, lparam);
}

void MivoMenuWnd::MoveFocus(int step) {
  // The items in their order on the menu; Enter or Space chooses the one
  // with the focus.
  std::vector<CControlUI*> items;
  int focused = -1;
  for (const char* name : Items()) {
    CControlUI* item = pm_.FindControl(name);
    if (item == nullptr || !item->IsVisible() || !item->IsEnabled()) continue;
    if (item->IsFocused()) focused = static_cast<int>(items.size());
    items.push_back(item);
  }
  if (items.empty()) return;
  const int count = static_cast<int>(items.size());
  // Example with 3 items: focused 2 and step +1 gives (2+1+3)%3 = 0, wrapping to the first;
  // focused 0 and step -1 gives (0-1+3)%3 = 2. Adding count keeps the left operand non-negative.
  const int next = focused < 0 ? (step > 0 ? 0 : count - 1) : (focused + step + count) % count;
  items[static_cast<size_t>(next)]->SetFocus();
}

// Runs after the window is destroyed; the menu must live on the heap, since it deletes itself
// here.
void MivoMenuWnd::OnFinalMessage(HWND) {
  if (window_owner_ != nullptr) window_owner_->Release(this);
  delete this;
}

void MivoMenuWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == "itemselect") {
    Close();
    return;
  }
  // Only names listed in Items() are passed on; clicks on any other control are ignored.
  if (msg.sType != "itemclick" || msg.pSender == nullptr) return;
  const CStdString name = msg.pSender->GetName();
  for (const char* item : Items()) {
    if (name != item) continue;
    // The menu closes first; the owner hears of the item from its event
    // loop, when the menu has gone.
    Close();
    // owner_ is given as the sender, so the main window receives the item's name as the
    // notification type.
    if (owner_manager_ != nullptr) owner_manager_->SendNotify(owner_, name, 0, 0, true);
    return;
  }
}

// The order is the Down/Up focus order. The names must match the controls in the layout file and
// the main window's notification branches.
const std::vector<const char*>& CMivoListMenuWnd::Items() const {
  static const std::vector<const char*> kItems = {"menu_Up",       "menu_Down",       "menu_Decrypt",
                                                  "menu_FileInfo", "menu_DeleteThis", "menu_DeleteAll"};
  return kItems;
}

const std::vector<const char*>& CMivoSysMenuWnd::Items() const {
  static const std::vector<const char*> kItems = {"menu_Help", "menu_About", "menu_Language"};
  return kItems;
}

}  // namespace shapeglean
