// CWindowWnd and its Qt host (see window.h).
#include "palisk/window.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWheelEvent>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include "palisk/services.h"

namespace palisk {
namespace {

// The wake-up for one message queued by PostMessage; the message itself
// waits in the window's own queue.
QEvent::Type PostedKind() {
  static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
  return kind;
}

int VirtualKey(int qt_key) {
  switch (qt_key) {
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Escape: return VK_ESCAPE;
    default: return 0;
  }
}

// Whether the window that holds the keyboard now is `first` or `second`
// (or a window inside one), as the window system says at this moment. On
// X the server is asked: Qt learns that another program took the
// activation only a while after the window manager gave it, and until
// then still names its own window as the active one. Without an X server
// (the offscreen platform) Qt's own record is the window system's.
bool KeyboardWithin(const QWidget* first, const QWidget* second) {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) {
    const QWidget* active = QApplication::activeWindow();
    return active != nullptr && (active == first || active == second);
  }
  const xcb_window_t wanted[] = {static_cast<xcb_window_t>(first->internalWinId()),
                                 static_cast<xcb_window_t>(second->internalWinId())};
  std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&free)> focus(
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &free);
  if (!focus) return false;
  // Up from the focus window to the root, a bounded walk.
  xcb_window_t window = focus->focus;
  for (int depth = 0; depth < 32 && window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
    if (window == wanted[0] || window == wanted[1]) return true;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &free);
    if (!tree || window == tree->root) return false;
    window = tree->parent;
  }
  return false;
}

}  // namespace

bool IsUserInterfaceThread() {
  return QCoreApplication::instance() != nullptr &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

void PostQuitMessage(int code) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
                            Qt::QueuedConnection);
}

// ---- CWindowWnd ----

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
  if (WindowHost* host = hwnd_.exchange(nullptr)) {
    host->Detach();
    delete host;
  }
}

HWND CWindowWnd::Create(HWND parent, const CStdString& name, uint32_t style, uint32_t ex_style, int x, int y,
                        int cx, int cy) {
  // A window with an owner stands above it: a dialog, which the window
  // system marks as the owner's transient window so that every window
  // manager keeps it on top of the owner.
  Qt::WindowFlags flags = (parent != nullptr ? Qt::Dialog : Qt::Window) | Qt::FramelessWindowHint;
  // A pop-up tool window is a menu: it closes itself on a click outside.
  if ((ex_style & WS_EX_TOOLWINDOW) && (style & WS_POPUP) && !(style & WS_OVERLAPPEDWINDOW))
    flags = Qt::Popup | Qt::FramelessWindowHint;
  else if (ex_style & WS_EX_TOOLWINDOW)
    flags = Qt::Tool | Qt::FramelessWindowHint;
  auto* host = new WindowHost(this, parent, flags);
  host->setObjectName(GetWindowClassName());
  host->setWindowTitle(name);
  if (icon_ != 0) host->setWindowIcon(LoadIconResource(icon_));
  style_ = style;
  if (cx > 0 && cy > 0 && cx != CW_USEDEFAULT) host->resize(cx, cy);
  if (x != CW_USEDEFAULT) host->move(x, y);
  hwnd_.store(host);
  HandleMessage(WM_CREATE, 0, 0);
  return hwnd_.load();
}

void CWindowWnd::SetIcon(unsigned resource) {
  icon_ = resource;
  if (WindowHost* host = hwnd_.load()) host->setWindowIcon(LoadIconResource(resource));
}

POINT CenteredInside(const RECT& over, SIZE size, const RECT& work_area) {
  POINT at{over.left + (over.Width() - size.cx) / 2, over.top + (over.Height() - size.cy) / 2};
  // Inside the work area: a window larger than it keeps its top-left
  // corner there, so that its caption and first controls can be reached.
  at.x = std::max(work_area.left, std::min(at.x, work_area.right - size.cx));
  at.y = std::max(work_area.top, std::min(at.y, work_area.bottom - size.cy));
  return at;
}

void CWindowWnd::CenterWindow() {
  WindowHost* host = hwnd_.load();
  if (host == nullptr) return;
  // Over the owner when there is one, else over the work area; then moved
  // inside the work area of the owner's screen (a window dragged to a
  // screen's edge would otherwise push its dialog past it).
  QWidget* owner = host->parentWidget() ? host->parentWidget()->window() : nullptr;
  auto* owner_host = dynamic_cast<WindowHost*>(owner);
  const RECT work = Services().WorkArea(owner_host != nullptr ? owner_host : host);
  RECT over = work;
  if (owner != nullptr) {
    const QRect r = owner->geometry();
    over = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  const QRect frame = host->geometry();
  const POINT at = CenteredInside(over, SIZE{frame.width(), frame.height()}, work);
  host->move(at.x, at.y);
}

void CWindowWnd::ShowWindow(bool show, bool take_focus) {
  WindowHost* host = hwnd_.load();
  if (host == nullptr) return;
  if (!show) {
    host->hide();
    return;
  }
  host->show();
  if (take_focus) {
    host->raise();
    host->activateWindow();
  }
}

void CWindowWnd::Close(UINT /*result*/) { PostMessage(WM_CLOSE); }

void CWindowWnd::DestroyWindow() {
  WindowHost* host = hwnd_.load();
  if (host == nullptr) return;
  HandleMessage(WM_DESTROY, 0, 0);
  host->hide();
  hwnd_.store(nullptr);
  host->Detach();
  host->deleteLater();
  OnFinalMessage(host);
}

LRESULT CWindowWnd::SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (hwnd_.load() == nullptr) return 0;
  return HandleMessage(msg, wparam, lparam);
}

void CWindowWnd::PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  WindowHost* host = hwnd_.load();
  if (host == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(posted_guard_);
    posted_.push_back({msg, wparam, lparam});
  }
  QCoreApplication::postEvent(host, new QEvent(PostedKind()));
}

void CWindowWnd::DeliverPosted() {
  Posted message;
  {
    std::lock_guard<std::mutex> lock(posted_guard_);
    if (posted_.empty()) return;
    message = posted_.front();
    posted_.pop_front();
  }
  HandleMessage(message.msg, message.wparam, message.lparam);
}

LRESULT CWindowWnd::HandleMessage(UINT msg, WPARAM wparam, LPARAM /*lparam*/) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_SYSCOMMAND:
      if (wparam == SC_MINIMIZE) {
        if (WindowHost* host = hwnd_.load()) host->showMinimized();
        return 0;
      }
      return kDefaultAction;
    case WM_NCHITTEST:
      return HTCLIENT;
    default:
      return kDefaultAction;
  }
}

void CWindowWnd::OnFinalMessage(HWND) {}

// ---- WindowHost ----

WindowHost::WindowHost(CWindowWnd* owner, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), owner_(owner) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  QCoreApplication::instance()->installEventFilter(this);
}

WindowHost::~WindowHost() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  // Deleted with its parent window: the window object must not keep it.
  if (owner_ != nullptr) owner_->hwnd_.store(nullptr);
}

bool WindowHost::event(QEvent* event) {
  if (event->type() == PostedKind()) {
    if (owner_ != nullptr) owner_->DeliverPosted();
    return true;
  }
  // A modal window of Qt's that blocks this one (whatever its owner) or
  // has stopped blocking it.
  if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked)
    ShowBlocked(event->type() == QEvent::WindowBlocked);
  return QWidget::event(event);
}

void WindowHost::closeEvent(QCloseEvent* event) {
  // The window decides: WM_CLOSE either ends it through DestroyWindow or is
  // refused. The widget itself never closes on its own, and a disabled
  // window takes no close request from the user (the window manager's
  // close, Alt+F4): its open dialog is in charge.
  event->ignore();
  if (owner_ != nullptr && IsWindowEnabled(this)) owner_->HandleMessage(WM_CLOSE, 0, 0);
}

void WindowHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (owner_ != nullptr)
    owner_->HandleMessage(WM_SIZE, isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED, MakeLParam(width(), height()));
}

void WindowHost::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && owner_ != nullptr)
    owner_->HandleMessage(WM_SIZE, isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED, MakeLParam(width(), height()));
  if (event->type() == QEvent::ActivationChange && owner_ != nullptr) {
    const bool active = isActiveWindow();
    // A disabled window passes the activation on to the window it owns
    // that disabled it, which keeps the focus: in answer to each
    // activation, never later on its own.
    if (active && !IsWindowEnabled(this))
      QMetaObject::invokeMethod(this, [this] { ActivateOwnedWindow(); }, Qt::QueuedConnection);
    owner_->HandleMessage(WM_NCACTIVATE, active ? 1 : 0, 0);
    // The focus went to another window (or to none).
    if (!active && owner_ != nullptr)
      owner_->HandleMessage(WM_KILLFOCUS, reinterpret_cast<WPARAM>(QApplication::activeWindow()), 0);
  }
}

void WindowHost::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (owner_ == nullptr) return;
  // A click on a disabled window is the user asking for it: its dialog
  // answers. Some window managers (xfwm4) refuse the request made when
  // the click's activation arrives, whose time Qt takes from an event
  // older than the click; the press carries the click's own time.
  if (!IsWindowEnabled(this)) ActivateOwnedWindow();
  if (event->button() != Qt::LeftButton) return;
  QPoint global = event->globalPosition().toPoint();
  if (owner_->HandleMessage(WM_NCHITTEST, 0, MakeLParam(global.x(), global.y())) == HTCAPTION) {
    if (QWindow* window = windowHandle()) window->startSystemMove();
  }
}

void WindowHost::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  shown_once_ = true;
}

void WindowHost::dragEnterEvent(QDragEnterEvent* event) {
  if (acceptDrops() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void WindowHost::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  if (!paths.empty() && DropFiles(this, paths)) event->acceptProposedAction();
}

void WindowHost::ActivateOwnedWindow() {
  if (IsWindowEnabled(this)) return;
  // The newest visible window this one owns, a dialog rather than a menu.
  QWidget* owned = nullptr;
  for (QObject* child : children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget != nullptr && widget->isWindow() && widget->isVisible() && widget->windowType() != Qt::Popup)
      owned = widget;
  }
  if (owned == nullptr) return;
  // Only while the activation stays between the two: the user may have
  // gone to another program since.
  if (!KeyboardWithin(this, owned)) return;
  owned->raise();
  owned->activateWindow();
}

bool WindowHost::eventFilter(QObject* watched, QEvent* event) {
  // Keys pressed and wheels turned anywhere in this window reach the window
  // first, as WM_KEYDOWN and WM_MOUSEWHEEL; an answer other than
  // kDefaultAction consumes them.
  if ((event->type() != QEvent::KeyPress && event->type() != QEvent::Wheel) || owner_ == nullptr ||
      !watched->isWidgetType())
    return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != this) return false;
  if (event->type() == QEvent::Wheel) {
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    return owner_->HandleMessage(WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint32_t>(delta) << 16), 0) !=
           kDefaultAction;
  }
  int vk = VirtualKey(static_cast<QKeyEvent*>(event)->key());
  if (vk == 0) return false;
  return owner_->HandleMessage(WM_KEYDOWN, static_cast<WPARAM>(vk), 0) != kDefaultAction;
}

// ---- enabling ----

namespace {

// Two things hold a window's content: EnableWindow(false), which a dialog
// of the window's own asks for, and a modal window of Qt's (a message box,
// a file dialog) that blocks it. Each is a property of the window.
constexpr char kDisabledProperty[] = "paliskDisabled";
constexpr char kBlockedProperty[] = "paliskBlocked";

bool ContentHeld(const QWidget* window) {
  return window->property(kDisabledProperty).toBool() || window->property(kBlockedProperty).toBool();
}

// Disables the window's content while anything holds it, so that it looks
// disabled whoever holds it, and enables it when nothing does. Controls
// that the window's code disabled itself stay disabled (Qt keeps the two
// apart). Disabling takes the focus from the control that has it: the
// window keeps that control and gives it the focus back with the content.
void MatchContentToHolds(WindowHost* window) {
  const bool enable = !ContentHeld(window);
  std::vector<QWidget*> changing;
  for (QObject* child : window->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    // The window's own content only: windows it owns stay live.
    if (widget != nullptr && !widget->isWindow() && widget->isEnabled() != enable) changing.push_back(widget);
  }
  if (changing.empty()) return;
  if (!enable) window->KeepFocusForReturn();
  for (QWidget* widget : changing) widget->setEnabled(enable);
  if (enable) window->ReturnFocus();
}

}  // namespace

void WindowHost::KeepFocusForReturn() { focus_to_return_ = focusWidget(); }

void WindowHost::ReturnFocus() {
  QPointer<QWidget> back = focus_to_return_;
  focus_to_return_ = nullptr;
  // Set while the window is inactive, it takes effect when the window
  // manager activates the window again: the control has the focus then
  // rather than the first control of the Tab order.
  if (back && back->window() == this && back->isEnabled() && back->isVisible() && back->focusPolicy() != Qt::NoFocus)
    back->setFocus(Qt::OtherFocusReason);
}

void EnableWindow(HWND hwnd, bool enable) {
  if (hwnd == nullptr) return;
  hwnd->setProperty(kDisabledProperty, !enable);
  MatchContentToHolds(hwnd);
}

bool IsWindowEnabled(HWND hwnd) { return hwnd != nullptr && !hwnd->property(kDisabledProperty).toBool(); }

void WindowHost::ShowBlocked(bool blocked) {
  setProperty(kBlockedProperty, blocked);
  MatchContentToHolds(this);
}

HWND GetAncestorRoot(HWND hwnd) {
  HWND root = hwnd;
  while (root != nullptr) {
    auto* parent = root->parentWidget() ? dynamic_cast<WindowHost*>(root->parentWidget()->window()) : nullptr;
    if (parent == nullptr) break;
    root = parent;
  }
  return root;
}

// ---- drag and drop ----

void DragAcceptFiles(HWND hwnd, bool accept) {
  if (hwnd != nullptr) hwnd->setAcceptDrops(accept);
}

bool DragAcceptsFiles(HWND hwnd) { return hwnd != nullptr && hwnd->acceptDrops(); }

unsigned DragQueryFile(HDROP drop, unsigned index, std::string* path) {
  if (drop == nullptr) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<unsigned>(drop->paths.size());
  if (index >= drop->paths.size()) return 0;
  if (path != nullptr) *path = drop->paths[index];
  return static_cast<unsigned>(drop->paths[index].size());
}

void DragFinish(HDROP drop) { delete drop; }

bool DropFiles(HWND hwnd, const std::vector<std::string>& paths) {
  if (hwnd == nullptr || !hwnd->acceptDrops() || hwnd->Owner() == nullptr) return false;
  auto* drop = new DropHandle{paths};
  hwnd->Owner()->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  return true;
}

}  // namespace palisk
