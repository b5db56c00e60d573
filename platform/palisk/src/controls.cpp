// The controls (see controls.h). Each wraps one Qt widget and turns the
// widget's signals into the library's notifications through its manager.
#include "palisk/controls.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include "palisk/manager.h"
#include "palisk/window.h"

namespace palisk {
namespace {

// Names the dynamic property through which a widget carries a pointer to the control that wraps
// it; SetWidget writes it and FromWidget reads it.
constexpr char kControlProperty[] = "paliskControl";

// Splits a packed 0xAARRGGBB value into its channels. For example, 0x80FF0000 gives red 255, green
// 0, blue 0 and alpha 128.
QColor ColorOf(uint32_t argb) {
  return QColor(static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
                static_cast<int>(argb & 0xFF), static_cast<int>(argb >> 24));
}

// Reads hex text with an optional leading '#'. Six digits or fewer get an opaque alpha: "#FF8800"
// gives 0xFFFF8800, while "80FF8800" keeps its own alpha of 0x80. Text that is not hex gives 0,
// which ApplyColors treats as no colour.
uint32_t ParseColor(const QString& text) {
  QString t = text.trimmed();
  if (t.startsWith('#')) t = t.mid(1);
  bool ok = false;
  uint32_t value = t.toUInt(&ok, 16);
  if (!ok) return 0;
  if (t.size() <= 6) value |= 0xFF000000u;
  return value;
}

// Only "true", in any letter case, counts as true, so "1" and "yes" both read as false.
bool ParseBool(const QString& text) { return text.compare("true", Qt::CaseInsensitive) == 0; }

// The mark of a control that has the focus: a ring kFocusRingWidth pixels
// wide in the colour of its text (the one colour its style keeps readable
// on its background, light or dark), drawn over the control where it
// covers nothing the control shows, with the control's own colour on both
// sides of it:
// - a list or a text view keeps a band inside its frame (kFocusRingBand),
//   around its rows or text and its scroll bars: the ring fills the band
//   but its last pixel;
// - a check box or a radio button rings its label, from where the style
//   starts its focus rectangle, clear of the box or the circle, to its
//   other edges;
// - any other control has the ring one pixel inside its edge.
// It shows while the control has the focus.
class FocusMark : public QWidget {
 public:
  // Sets how far inside the control's edge the ring of an ordinary control starts, and how far
  // inside its edge a check box's or radio button's ring starts.
  static constexpr int kInset = 1;

  // The mark is a child of the control and covers its whole rect. It lets mouse events through to
  // the control and never takes the focus itself. The event filter keeps its size and visibility
  // in step with the control.
  explicit FocusMark(QWidget* target) : QWidget(target), target_(target) {
    setObjectName("paliskFocusMark");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(target->rect());
    setVisible(false);
    // Scroll areas are tagged with the band property, which tells other code that this control
    // keeps a band for the ring.
    if (qobject_cast<QAbstractScrollArea*>(target) != nullptr) target->setProperty(kFocusBandProperty, true);
    target->installEventFilter(this);
  }

 protected:
  // Only watches the control and never consumes its events: it always returns false, so the
  // control still gets every resize and focus change.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != target_) return false;
    switch (event->type()) {
      case QEvent::Resize:
        setGeometry(target_->rect());
        break;
      case QEvent::FocusIn:
        raise();  // above children the control made since
        setVisible(true);
        break;
      case QEvent::FocusOut:
        setVisible(false);
        break;
      default:
        break;
    }
    return false;
  }
  // A pen is centred on the path it strokes, so the rectangle is pulled in by half the pen width.
  // That way the stroke's outer edge lies on RingEdge. With a width of 2 on a rect from 0 to 100,
  // the path runs from 1 to 99 and the ink covers 0 to 100.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const qreal half = kFocusRingWidth / 2.0;
    painter.setPen(QPen(target_->palette().color(target_->foregroundRole()), kFocusRingWidth));
    painter.drawRect(QRectF(RingEdge()).adjusted(half, half, -half, -half));
  }

 private:
  // The outer edge of the ring.
  QRect RingEdge() const {
    // The plain ring edge, kInset pixels inside the mark's rect on every side.
    const QRect inside = rect().adjusted(kInset, kInset, -kInset, -kInset);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(target_)) {
      // Keeps the band inside the frame free: the ring starts where the frame's width exceeds the
      // band. A frame of 3 and a band of 2 put the outer edge 1 pixel in. A frame thinner than the
      // band gives 0, so the ring starts at the edge.
      const int frame = std::max(0, area->frameWidth() - kFocusRingBand);
      return rect().adjusted(frame, frame, -frame, -frame);
    }
    auto* button = qobject_cast<QAbstractButton*>(target_);
    const bool check = qobject_cast<QCheckBox*>(target_) != nullptr;
    // Check boxes and radio buttons ask the style where the focus rectangle of their label begins,
    // using an option filled from the button's own text and icon.
    if (button != nullptr && (check || qobject_cast<QRadioButton*>(target_) != nullptr)) {
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = button->text();
      option.icon = button->icon();
      option.iconSize = button->iconSize();
      const QRect label = target_->style()->subElementRect(
          check ? QStyle::SE_CheckBoxFocusRect : QStyle::SE_RadioButtonFocusRect, &option, target_);
      // Only the left edge moves, to the label's start. It is clamped between 0 and the inside
      // width, so a style rect outside the control never turns the ring inside out.
      return inside.adjusted(std::clamp(label.left() - inside.left(), 0, inside.width()), 0, 0, 0);
    }
    return inside;
  }

  QWidget* target_;
};

// Reads the horizontal alignment from the words in the text, where "center" beats "right" and left
// is the default. Vertical alignment is centred unless "top" appears. "top right" gives
// AlignRight|AlignTop. The matching is case-sensitive.
Qt::Alignment ParseAlign(const QString& text) {
  Qt::Alignment align = Qt::AlignVCenter;
  if (text.contains("center")) align |= Qt::AlignHCenter;
  else if (text.contains("right")) align |= Qt::AlignRight;
  else align |= Qt::AlignLeft;
  if (text.contains("top")) align = (align & ~Qt::AlignVertical_Mask) | Qt::AlignTop;
  return align;
}

}  // namespace

// ---- CControlUI ----

CControlUI::CControlUI() = default;

// The control owns its widget. The guarded pointer is null if Qt has already deleted the widget,
// for example along with its parent, so the widget is never deleted twice.
CControlUI::~CControlUI() {
  if (widget_) delete widget_.data();
}

// Only widgets that can take the focus get a focus mark. The property lets FromWidget find this
// control from the widget or from any of its descendants.
void CControlUI::SetWidget(QWidget* widget) {
  widget_ = widget;
  if (widget->focusPolicy() != Qt::NoFocus) new FocusMark(widget);
  widget->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
}

// Walks up from the widget through its parents and returns the first control found. A click on an
// inner child therefore maps to the control that owns it, and a widget outside any control gives
// null.
CControlUI* CControlUI::FromWidget(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    QVariant v = w->property(kControlProperty);
    if (v.isValid()) return static_cast<CControlUI*>(v.value<void*>());
  }
  return nullptr;
}

// The widgets that SetMouseEnabled makes deaf. Controls made of several widgets override this
// list.
std::vector<QWidget*> CControlUI::InputWidgets() const {
  if (!widget_) return {};
  return {widget_.data()};
}

void CControlUI::SetName(const CStdString& name) {
  name_ = name;
  if (widget_) widget_->setObjectName(name);  // style sheets address controls by name
}

void CControlUI::SetText(const CStdString& text) { text_ = text; }

void CControlUI::SetToolTip(const CStdString& text) {
  if (widget_) widget_->setToolTip(text);
}

void CControlUI::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (widget_) widget_->setEnabled(enabled);
}

// The early return for an unchanged value matters. Disabling twice would otherwise save the
// NoFocus policies set by the first call and lose the real ones.
void CControlUI::SetMouseEnabled(bool enabled) {
  if (enabled == mouse_enabled_) return;
  mouse_enabled_ = enabled;
  if (!enabled) {
    saved_focus_.clear();
    focus_to_return_ = nullptr;
  }
  for (QWidget* w : InputWidgets()) {
    // A deaf widget passes clicks through to whatever lies beneath it.
    w->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    // A widget with a focus proxy (a view's viewport) has no policy of its
    // own: setting one sets its proxy's, so only the proxy's is kept.
    if (enabled || w->focusProxy() != nullptr) continue;
    saved_focus_.emplace_back(w, w->focusPolicy());
    w->setFocusPolicy(Qt::NoFocus);
    // The focus of the window, active or not, leaves the deaf widget for
    // the window itself, which shows no mark and which no activation
    // passes on to the first control of the Tab order.
    if (QWidget* window = w->window(); window != w && window->focusWidget() == w) {
      window->setFocus(Qt::OtherFocusReason);
      focus_to_return_ = w;
    }
  }
  if (enabled) {
    for (const auto& [w, policy] : saved_focus_)
      if (w) w->setFocusPolicy(policy);
    saved_focus_.clear();
    // Back to the control, unless the user has put the focus elsewhere
    // since.
    if (QPointer<QWidget> back = focus_to_return_; back && back->window()->focusWidget() == back->window())
      back->setFocus(Qt::OtherFocusReason);
    focus_to_return_ = nullptr;
  }
}

// IsVisible reads isHidden rather than isVisible, so a control counts as shown even while its
// window is hidden.
void CControlUI::SetVisible(bool visible) {
  if (widget_) widget_->setVisible(visible);
}

bool CControlUI::IsVisible() const { return widget_ && !widget_->isHidden(); }

void CControlUI::SetFocus() {
  // A control made deaf to the mouse keeps the focus from program calls too, which matches its
  // cleared focus policy.
  if (widget_ && mouse_enabled_) widget_->setFocus(Qt::OtherFocusReason);
}

bool CControlUI::IsFocused() const { return widget_ && widget_->hasFocus(); }

// A colour of 0 means unset, so it leaves the palette's current entries as they are. The
// background goes into the window, base and button roles so that plain widgets, input fields and
// buttons all take it. autoFillBackground makes a plain QWidget actually paint its Window colour.
void CControlUI::ApplyColors() {
  if (!widget_) return;
  QPalette palette = widget_->palette();
  if (bk_color_ != 0) {
    palette.setColor(QPalette::Window, ColorOf(bk_color_));
    palette.setColor(QPalette::Base, ColorOf(bk_color_));
    palette.setColor(QPalette::Button, ColorOf(bk_color_));
    widget_->setAutoFillBackground(true);
  }
  if (text_color_ != 0) {
    palette.setColor(QPalette::WindowText, ColorOf(text_color_));
    palette.setColor(QPalette::Text, ColorOf(text_color_));
    palette.setColor(QPalette::ButtonText, ColorOf(text_color_));
  }
  widget_->setPalette(palette);
}

void CControlUI::SetBkColor(uint32_t argb) {
  bk_color_ = argb;
  ApplyColors();
}

void CControlUI::SetTextColor(uint32_t argb) {
  text_color_ = argb;
  ApplyColors();
}

void CControlUI::NeedUpdate() {
  if (widget_) widget_->update();
}

// GetPos builds right and bottom as left plus width and top plus height, so a RECT passed here
// comes back unchanged.
void CControlUI::SetPos(const RECT& pos) {
  if (widget_) widget_->setGeometry(pos.left, pos.top, pos.Width(), pos.Height());
}

RECT CControlUI::GetPos() const {
  if (!widget_) return {};
  QRect r = widget_->geometry();
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CControlUI::SetAttribute(const QString& name, const QString& value) {
  if (name == "name") {
    SetName(value);
  } else if (name == "pos") {
    // x,y,width,height
    QStringList parts = value.split(',');
    // "10,20,100,30" becomes a RECT from (10,20) to (110,50). Any other number of parts is
    // ignored.
    if (parts.size() == 4) {
      int x = parts[0].trimmed().toInt(), y = parts[1].trimmed().toInt();
      SetPos({x, y, x + parts[2].trimmed().toInt(), y + parts[3].trimmed().toInt()});
    }
  } else if (name == "text") {
    SetText(value);
  } else if (name == "tooltip") {
    SetToolTip(value);
  } else if (name == "bkcolor") {
    SetBkColor(ParseColor(value));
  } else if (name == "textcolor") {
    SetTextColor(ParseColor(value));
  } else if (name == "enabled") {
    SetEnabled(ParseBool(value));
  } else if (name == "mouse") {
    SetMouseEnabled(ParseBool(value));
  } else if (name == "visible") {
    SetVisible(ParseBool(value));
  } else if (name == "style" && widget_) {
    widget_->setStyleSheet(value);
  } else if (name == "font" && widget_) {
    // "size[,bold]"
    QFont font = widget_->font();
    QStringList parts = value.split(',');
    // The size is changed only when the first part is a positive number. Bold is set only when
    // some part is exactly "bold" and is cleared otherwise. "0,bold" keeps the size and turns bold
    // on; "11" alone turns bold off.
    if (!parts.isEmpty() && parts[0].toDouble() > 0) font.setPointSizeF(parts[0].toDouble());
    font.setBold(parts.contains("bold"));
    widget_->setFont(font);
  }
}

CControlUI* CControlUI::FindControl(const CStdString& name) {
  // The name match ignores letter case, and an empty name never matches anything.
  return (!name.isEmpty() && name_.CompareNoCase(name) == 0) ? this : nullptr;
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  manager_ = manager;
  parent_ = parent;
}

// Does nothing until the control has a manager.
void CControlUI::Notify(const char* type, WPARAM wparam, LPARAM lparam, CControlUI* sender, const QWidget* at,
                        QPoint at_point) {
  if (manager_ == nullptr) return;
  TNotifyUI msg;
  msg.sType = type;
  // The sender defaults to this control; list rows pass themselves instead.
  msg.pSender = sender ? sender : this;
  msg.wParam = wparam;
  msg.lParam = lparam;
  if (HWND hwnd = manager_->GetPaintWindow()) {
    // The point is given in the paint window's coordinates. It is taken from `at_point` in `at`'s
    // coordinates when a widget is given, and otherwise from where the pointer is now.
    const QPoint p = at != nullptr ? at->mapTo(hwnd, at_point) : hwnd->mapFromGlobal(QCursor::pos());
    msg.ptMouse = {p.x(), p.y()};
  }
  manager_->SendNotify(msg);
}

// ---- CContainerUI ----

CContainerUI::CContainerUI() { SetWidget(new QWidget()); }

CContainerUI::~CContainerUI() { RemoveAll(); }

// Takes ownership of the child, which Remove and RemoveAll later delete. The child's geometry is
// reapplied after reparenting. show() is needed because reparenting hides a widget.
bool CContainerUI::Add(CControlUI* child) {
  if (child == nullptr) return false;
  children_.push_back(child);
  if (child->GetWidget()) {
    QRect geometry = child->GetWidget()->geometry();
    child->GetWidget()->setParent(widget_);
    child->GetWidget()->setGeometry(geometry);
    child->GetWidget()->show();
  }
  child->SetManager(manager_, this);
  return true;
}

bool CContainerUI::Remove(CControlUI* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return false;
  children_.erase(it);
  // Remove deletes the child, not just detaches it.
  delete child;
  return true;
}

// The list is emptied before any delete, so a destructor that reaches back into this container
// sees no children.
void CContainerUI::RemoveAll() {
  std::vector<CControlUI*> children;
  children.swap(children_);
  for (CControlUI* child : children) delete child;
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

// Searches this container first, then depth-first through the children in the order they were
// added, and returns the first match.
CControlUI* CContainerUI::FindControl(const CStdString& name) {
  if (CControlUI* self = CControlUI::FindControl(name)) return self;
  for (CControlUI* child : children_)
    if (CControlUI* found = child->FindControl(name)) return found;
  return nullptr;
}

// Passes the manager down so every descendant can notify, with this container as each child's
// parent.
void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  for (CControlUI* child : children_) child->SetManager(manager, this);
}

// ---- CLabelUI ----

CLabelUI::CLabelUI() {
  auto* label = new QLabel();
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  SetWidget(label);
}

void CLabelUI::SetText(const CStdString& text) {
  text_ = text;
  // This cast, and the others like it below, relies on the widget the constructor made.
  static_cast<QLabel*>(widget_.data())->setText(text);
}

void CLabelUI::SetAttribute(const QString& name, const QString& value) {
  auto* label = static_cast<QLabel*>(widget_.data());
  if (name == "align") label->setAlignment(ParseAlign(value));
  else if (name == "wordwrap") label->setWordWrap(ParseBool(value));
  else CControlUI::SetAttribute(name, value);
}

// ---- CButtonUI ----

namespace {
// A push button pressed by Enter as by Space, which remembers whether its
// last press came from the keyboard.
class KeyPushButton : public QPushButton {
 public:
  // Set by Enter, Return and Space, and cleared by a mouse press or by Activate. The click handler
  // reads it to choose where the notification points.
  bool by_key = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    // The keypad modifier is ignored, so Enter on the number pad counts as a plain press.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain) {
      event->accept();
      // Auto-repeat is swallowed here so that holding Enter clicks only once.
      if (event->isAutoRepeat()) return;
      by_key = true;
      click();
      return;
    }
    // Space is left to QPushButton, which clicks on release. Only the flag is set here.
    if (key == Qt::Key_Space && !event->isAutoRepeat()) by_key = true;
    QPushButton::keyPressEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    by_key = false;
    QPushButton::mousePressEvent(event);
  }
};
}  // namespace

CButtonUI::CButtonUI() {
  auto* button = new KeyPushButton();
  // TabFocus means the button is reached by Tab but does not take the focus when clicked with the
  // mouse.
  button->setFocusPolicy(Qt::TabFocus);
  QObject::connect(button, &QPushButton::clicked, [this, button] {
    // A click from the keyboard happens where the button is, not where
    // the pointer happens to be.
    if (button->by_key) Notify(click_type_, 0, 0, nullptr, button, button->rect().bottomLeft() + QPoint(0, 1));
    else Notify(click_type_);
  });
  SetWidget(button);
}

void CButtonUI::SetText(const CStdString& text) {
  text_ = text;
  static_cast<QPushButton*>(widget_.data())->setText(text);
}

// Does nothing while the control is disabled or deaf. Because by_key is cleared, the notification
// carries the pointer's position.
void CButtonUI::Activate() {
  if (!enabled_ || !mouse_enabled_) return;
  auto* button = static_cast<KeyPushButton*>(widget_.data());
  button->by_key = false;
  button->click();
}

// ---- COptionUI ----

COptionUI::COptionUI() {
  auto* box = new QCheckBox();
  SetWidget(box);
  // toggled fires both when the box is checked and when it is unchecked, so each change gives one
  // "selectchanged".
  QObject::connect(box, &QAbstractButton::toggled, [this] { Notify("selectchanged"); });
}

QAbstractButton* COptionUI::button() const { return static_cast<QAbstractButton*>(widget_.data()); }

void COptionUI::SetText(const CStdString& text) {
  text_ = text;
  button()->setText(text);
}

void COptionUI::SetAttribute(const QString& name, const QString& value) {
  if (name == "group") {
    // A grouped option is a radio button: selecting one deselects the
    // others of its group (see SetManager).
    group_ = value;
    // Swaps the check box for a radio button. Only the geometry, text and name carry over;
    // anything else applied earlier to the old widget is lost along with it.
    QRect geometry = widget_->geometry();
    QString text = button()->text();
    delete widget_.data();
    auto* radio = new QRadioButton(text);
    radio->setObjectName(name_);
    // Qt's own exclusivity is turned off. The handler below enforces the group, and only among
    // siblings in the same container that share this group value.
    radio->setAutoExclusive(false);
    radio->setGeometry(geometry);
    SetWidget(radio);
    QObject::connect(radio, &QAbstractButton::toggled, [this](bool on) {
      // Nothing is deselected until SetManager has given the option a manager and a parent. Each
      // deselected sibling sends its own "selectchanged" before this one does.
      if (on && manager_ != nullptr && parent_ != nullptr) {
        // Deselect the rest of the group first, as the user expects.
        if (auto* container = dynamic_cast<CContainerUI*>(parent_))
          for (int i = 0; i < container->GetCount(); ++i)
            if (auto* other = dynamic_cast<COptionUI*>(container->GetItemAt(i)))
              if (other != this && other->group_ == group_ && other->IsSelected()) other->Selected(false);
      }
      Notify("selectchanged");
    });
  } else if (name == "selected") {
    Selected(ParseBool(value));
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
}

bool COptionUI::IsSelected() const { return button()->isChecked(); }

void COptionUI::Selected(bool selected) { button()->setChecked(selected); }

// ---- CEditUI ----

namespace {
// A line edit that calls back after the base class has handled a loss of focus. Switching to
// another window counts as a loss too.
class FocusLineEdit : public QLineEdit {
 public:
  std::function<void()> on_focus_out;

 protected:
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    if (on_focus_out) on_focus_out();
  }
};
}  // namespace

CEditUI::CEditUI() {
  auto* edit = new FocusLineEdit();
  // "killfocus" fires after QLineEdit has processed the loss, so GetText then returns the final
  // text.
  edit->on_focus_out = [this] { Notify("killfocus"); };
  SetWidget(edit);
}

QLineEdit* CEditUI::edit() const { return static_cast<QLineEdit*>(widget_.data()); }
CStdString CEditUI::GetText() const { return edit()->text(); }
void CEditUI::SetText(const CStdString& text) {
  text_ = text;
  edit()->setText(text);
  // The cursor goes back to the start, so the beginning of long text is in view rather than its
  // end.
  edit()->setCursorPosition(0);
}
void CEditUI::SetReadOnly(bool read_only) { edit()->setReadOnly(read_only); }
bool CEditUI::IsReadOnly() const { return edit()->isReadOnly(); }
void CEditUI::SetPasswordMode(bool password) {
  edit()->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
}
// QLineEdit truncates existing text that is longer than the new limit.
void CEditUI::SetMaxChar(int count) { edit()->setMaxLength(count); }

void CEditUI::SetAttribute(const QString& name, const QString& value) {
  if (name == "readonly") SetReadOnly(ParseBool(value));
  else if (name == "password") SetPasswordMode(ParseBool(value));
  else if (name == "maxchar") SetMaxChar(value.toInt());
  else CControlUI::SetAttribute(name, value);
}

// ---- CRichEditUI ----

CRichEditUI::CRichEditUI() {
  auto* edit = new QTextEdit();
  // The text view is read-only: text is put in by SetText and AppendText, not typed.
  edit->setReadOnly(true);
  SetWidget(edit);
}
QTextEdit* CRichEditUI::edit() const { return static_cast<QTextEdit*>(widget_.data()); }
CStdString CRichEditUI::GetText() const { return edit()->toPlainText(); }
void CRichEditUI::SetText(const CStdString& text) { edit()->setPlainText(text); }
void CRichEditUI::AppendText(const CStdString& text) {
  // The cursor moves to the end first, so appended text goes after everything else no matter where
  // the user clicked.
  edit()->moveCursor(QTextCursor::End);
  edit()->insertPlainText(text);
}
void CRichEditUI::HomeUp() {
  edit()->moveCursor(QTextCursor::Start);
  // Moving the cursor alone only scrolls as far as needed to show it, so the scroll bar is also
  // set to its top.
  if (QScrollBar* bar = edit()->verticalScrollBar()) bar->setValue(bar->minimum());
}

// ---- CComboUI ----

CComboUI::CComboUI() {
  auto* combo = new QComboBox();
  // StrongFocus lets the combo take the focus both by Tab and by click.
  combo->setFocusPolicy(Qt::StrongFocus);
  QObject::connect(combo, &QComboBox::currentIndexChanged, [this](int index) {
    // Index -1 means nothing is selected, which happens after clear() or after Add resets the
    // selection. It is not reported.
    if (index >= 0) Notify("itemselect", static_cast<WPARAM>(index));
  });
  SetWidget(combo);
}

QComboBox* CComboUI::combo() const { return static_cast<QComboBox*>(widget_.data()); }

bool CComboUI::Add(const CStdString& entry) {
  // QComboBox makes the first entry added to an empty box current. The blocker hides that change,
  // and the index is reset to -1 so that no entry is selected.
  QSignalBlocker block(combo());  // adding the first entry selects nothing
  combo()->addItem(entry);
  combo()->setCurrentIndex(-1);
  return true;
}

void CComboUI::RemoveAll() {
  // Clearing is done silently, so it sends no notification.
  QSignalBlocker block(combo());
  combo()->clear();
}

int CComboUI::GetCount() const { return combo()->count(); }
int CComboUI::GetCurSel() const { return combo()->currentIndex(); }

bool CComboUI::SelectItem(int index) {
  if (index < 0 || index >= combo()->count()) return false;
  // QComboBox emits nothing when the index does not change, so the notification is sent here by
  // hand.
  if (combo()->currentIndex() == index) {
    // Selecting the selected entry again still reports it.
    Notify("itemselect", static_cast<WPARAM>(index));
    return true;
  }
  combo()->setCurrentIndex(index);
  return true;
}

CStdString CComboUI::GetItemText(int index) const { return combo()->itemText(index); }

void CComboUI::SetAttribute(const QString& name, const QString& value) {
  if (name == "item") Add(value);
  else CControlUI::SetAttribute(name, value);
}

// ---- CListHeaderItemUI ----

CListHeaderItemUI::CListHeaderItemUI() {
  auto* button = new QPushButton();
  // Header buttons never take the focus and so get no focus mark; they are outside the Tab order.
  button->setFocusPolicy(Qt::NoFocus);
  button->setProperty("listHeader", true);
  QObject::connect(button, &QPushButton::clicked, [this] { Notify("headerclick"); });
  SetWidget(button);
}

void CListHeaderItemUI::SetText(const CStdString& text) {
  text_ = text;
  static_cast<QPushButton*>(widget_.data())->setText(text);
}

void CListHeaderItemUI::SetAttribute(const QString& name, const QString& value) {
  // Widths below 8 are raised to 8. The list reads the width when it sizes columns.
  if (name == "width") width_ = std::max(8, value.toInt());
  else CControlUI::SetAttribute(name, value);
}

void CListHeaderItemUI::SetWidth(int width) { width_ = std::max(kMinWidth, width); }

void CListHeaderItemUI::Activate() {
  if (mouse_enabled_) static_cast<QPushButton*>(widget_.data())->click();
}

// Returns the row's position in its list, or -1 if the row belongs to no list.
int CListTextElementUI::GetIndex() const { return owner_ ? owner_->GetItemIndex(this) : -1; }

// ---- CListUI ----

class CListUI::Model : public QAbstractTableModel {
 public:
  explicit Model(CListUI* list) : list_(list) {}
  // A flat table. Only the invisible root has rows, and there are always at least one column, so a
  // list without headers still shows the rows' text.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : list_->GetCount(); }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : std::max(1, list_->GetHeaderCount());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // The tooltip shows the same text as the cell, so a value elided in the middle can be read in
    // full.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    return QString(list_->CellText(index.row(), index.column()));
  }
  void BeginInsert(int row) { beginInsertRows({}, row, row); }
  void EndInsert() { endInsertRows(); }
  void BeginRemove(int first, int last) { beginRemoveRows({}, first, last); }
  void EndRemove() { endRemoveRows(); }
  // Marks every cell as changed so the view asks for all the text again, for example after a
  // callback has changed. An empty list emits nothing.
  void Refresh() {
    if (rowCount({}) > 0) emit dataChanged(index(0, 0), index(rowCount({}) - 1, columnCount({}) - 1));
  }
  // Used once the list's rows or headers have already changed. The view then drops everything and
  // asks for the counts and text again.
  void ResetAll() {
    beginResetModel();
    endResetModel();
  }

 private:
  CListUI* list_;
};

namespace {
class ListFrame : public QWidget {
 public:
  // Called after every resize of the frame; the list uses it to lay out its header bar and view
  // again.
  std::function<void()> on_resize;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (on_resize) on_resize();
  }
};

class ListView : public QTreeView {
 public:
  std::function<void(bool by_key)> on_menu;
  std::function<void()> on_viewport_resize;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    // The Menu key arrives as a key press too (below): a context-menu
    // event the window system makes of it would open a second menu.
    if (event->reason() == QContextMenuEvent::Keyboard) return event->accept();
    if (on_menu) on_menu(false);
  }
  // The Menu key and Shift+F10 open the menu of the selected row.
  void keyPressEvent(QKeyEvent* event) override {
    const bool menu_key = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    const bool shift_f10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (!menu_key && !shift_f10) return QTreeView::keyPressEvent(event);
    event->accept();
    // Auto-repeat of the key opens no further menus.
    if (!event->isAutoRepeat() && on_menu) on_menu(true);
  }
  // The viewport narrows when the vertical scroll bar comes, without the
  // view changing its size.
  bool viewportEvent(QEvent* event) override {
    // The base class handles the event first, so the viewport already has its new width when the
    // columns are sized.
    const bool result = QTreeView::viewportEvent(event);
    if (event->type() == QEvent::Resize && on_viewport_resize) on_viewport_resize();
    return result;
  }
};

// The grip on the line between two column headers: dragging it sets the
// width of the column on its left. It lies over the headers' edges, so a
// press there never reaches a header button and never sorts.
class HeaderDivider : public QWidget {
 public:
  // The grip's width in pixels. PlaceHeaders centres it on the boundary between two headers.
  static constexpr int kWidth = 8;
  std::function<int()> width;           // the column's width now
  std::function<void(int)> set_width;   // asks for a new one

  explicit HeaderDivider(QWidget* parent) : QWidget(parent) {
    setObjectName("paliskListDivider");
    setCursor(Qt::SplitHCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Global coordinates are used because the grip itself moves as the column grows. The drag is
    // measured from the width at the press: with a width of 120 pressed at x=300, moving to x=340
    // asks for 160.
    press_x_ = event->globalPosition().x();
    press_width_ = width ? width() : 0;
    dragging_ = true;
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    if (set_width) set_width(press_width_ + qRound(event->globalPosition().x() - press_x_));
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) dragging_ = false;
    event->accept();
  }

 private:
  qreal press_x_ = 0;
  int press_width_ = 0;
  bool dragging_ = false;
};
}  // namespace

// The frame holds the header bar on top and the tree view below. Each header is a button over its
// column, moved as the view scrolls sideways.
CListUI::CListUI() {
  auto* frame = new ListFrame();
  frame->on_resize = [this] { Relayout(); };
  frame->setObjectName("paliskList");
  header_bar_ = new QWidget(frame);
  header_bar_->setObjectName("paliskListHeader");
  auto* view = new ListView();
  view->setParent(frame);
  // The focus mark goes on the view, not on the frame.
  new FocusMark(view);  // the view takes the focus, rows or none
  view_ = view;
  model_ = new Model(this);
  view_->setModel(model_);
  view_->setHeaderHidden(true);
  view_->setRootIsDecorated(false);
  view_->setUniformRowHeights(true);
  view_->setAllColumnsShowFocus(true);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setTextElideMode(Qt::ElideMiddle);
  // Columns widened past the view scroll sideways, their headers with them.
  view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Column widths are set by SizeColumns alone, not by the hidden header.
  view_->header()->setStretchLastSection(false);
  view->on_viewport_resize = [this] { SizeColumns(); };
  QObject::connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, [this] { PlaceHeaders(); });
  QObject::connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged,
                   [this](const QModelIndex& current, const QModelIndex&) {
                     // quiet_ hides the changes of the current row that inserts and removals
                     // cause, so "itemselect" reports only selection by the user or by SelectItem.
                     if (!quiet_ && current.isValid()) Notify("itemselect", static_cast<WPARAM>(current.row()));
                   });
  QObject::connect(view_, &QAbstractItemView::doubleClicked, [this](const QModelIndex& index) {
    // Row notifications carry the row element as their sender, not the list.
    if (CListTextElementUI* row = GetItemAt(index.row())) Notify("itemactivate", 0, 0, row);
  });
  QObject::connect(view_, &QAbstractItemView::clicked, [this](const QModelIndex& index) {
    if (CListTextElementUI* row = GetItemAt(index.row())) Notify("itemclick", 0, 0, row);
  });
  view->on_menu = [this](bool by_key) {
    if (!by_key) return Notify("menu");
    // From the keyboard: below the selected row, else at the list's top.
    QPoint at;
    const int row = GetCurSel();
    if (row >= 0) {
      view_->scrollTo(model_->index(row, 0));
      const QRect cell = view_->visualRect(model_->index(row, 0));
      // Aims just below the row's cell. The y is clamped to the last visible pixel and x to at
      // least 0. A cell from 20 to 39 gives (0,40). With no selected row, the point is (0,0), the
      // viewport's top-left corner.
      at = QPoint(std::max(0, cell.left()), std::min(cell.bottom() + 1, view_->viewport()->height() - 1));
    }
    Notify("menu", 0, 0, nullptr, view_->viewport(), at);
  };
  SetWidget(frame);
  Relayout();
}

CListUI::~CListUI() {
  // The view is detached from the model before the model is deleted. The list owns its rows and
  // headers and deletes them here.
  view_->setModel(nullptr);
  delete model_;
  for (CListTextElementUI* row : rows_) delete row;
  for (CListHeaderItemUI* header : headers_) delete header;
}

std::vector<QWidget*> CListUI::InputWidgets() const {
  // Everything that takes mouse input in the list, so that SetMouseEnabled reaches the view, its
  // viewport, every header and every grip.
  std::vector<QWidget*> widgets{view_, view_->viewport()};
  for (CListHeaderItemUI* header : headers_) widgets.push_back(header->GetWidget());
  widgets.insert(widgets.end(), dividers_.begin(), dividers_.end());
  return widgets;
}

void CListUI::Relayout() {
  QWidget* frame = widget_;
  // Without headers the bar is 0 high and the view takes the whole frame.
  const int header_height = headers_.empty() ? 0 : kHeaderHeight;
  header_bar_->setGeometry(0, 0, frame->width(), header_height);
  view_->setGeometry(0, header_height, frame->width(), std::max(0, frame->height() - header_height));
  SizeColumns();
}

void CListUI::SizeColumns() {
  // sizing_ stops re-entry. Setting a width can bring or remove a scroll bar, which resizes the
  // viewport and calls this function again through on_viewport_resize.
  if (headers_.empty() || sizing_) return;
  sizing_ = true;
  // Each column as wide as its header; the last fills what the view has
  // left (beside the scroll bar), down to the narrowest column. Widths
  // that bring or take a scroll bar change the room: once more then.
  const int last = GetHeaderCount() - 1;
  for (int pass = 0; pass < 2; ++pass) {
    const int room = view_->viewport()->width();
    int x = 0;
    for (int i = 0; i < last; ++i) {
      view_->setColumnWidth(i, headers_[static_cast<size_t>(i)]->GetWidth());
      x += headers_[static_cast<size_t>(i)]->GetWidth();
    }
    // With headers of 100 and 80 in a viewport 400 wide, the last column gets 220. In a viewport
    // 150 wide it gets kMinWidth, and the view then scrolls sideways.
    view_->setColumnWidth(last, std::max(CListHeaderItemUI::kMinWidth, room - x));
    if (view_->viewport()->width() == room) break;
  }
  sizing_ = false;
  PlaceHeaders();
}

void CListUI::PlaceHeaders() {
  const int height = header_bar_->height();
  // Headers start left of the bar by the horizontal scroll offset, so they move with their
  // columns.
  int x = -view_->horizontalScrollBar()->value();
  for (size_t i = 0; i < headers_.size(); ++i) {
    int width = view_->columnWidth(static_cast<int>(i));
    const bool last = i + 1 == headers_.size();
    // The last header reaches the list's right edge, over the scroll bar.
    if (last) width = std::max(width, header_bar_->width() - x);
    headers_[i]->GetWidget()->setGeometry(x, 0, width, height);
    QWidget* divider = dividers_[i];
    divider->setVisible(!last);
    if (!last) {
      // The grip is centred on the right edge of its column: a 100-wide column at x=0 puts it from
      // 96 to 104. It is raised above the header buttons it overlaps.
      divider->setGeometry(x + width - HeaderDivider::kWidth / 2, 0, HeaderDivider::kWidth, height);
      divider->raise();
    }
    x += width;
  }
}

void CListUI::ResizeColumn(int column, int width) {
  CListHeaderItemUI* header = GetHeaderAt(column);
  // The last column cannot be resized; SizeColumns always fits it to the remaining room.
  if (header == nullptr || column + 1 == GetHeaderCount()) return;
  header->SetWidth(width);
  SizeColumns();
}

void CListUI::SetTextCallback(IListCallbackUI* callback) {
  callback_ = callback;
  NeedUpdate();
}

CStdString CListUI::CellText(int row, int column) const {
  CListTextElementUI* element = GetItemAt(row);
  if (element == nullptr) return {};
  // With a callback, each cell's text comes from it. Otherwise every column shows the row's own
  // text.
  if (callback_ != nullptr) return callback_->GetItemText(element, row, column);
  return element->GetText();
}

bool CListUI::Add(CListTextElementUI* row) {
  // Refuses a row that already belongs to a list. The list takes ownership of the row.
  if (row == nullptr || row->owner_ != nullptr) return false;
  row->owner_ = this;
  row->SetManager(manager_, this);
  quiet_ = true;
  model_->BeginInsert(GetCount());
  rows_.push_back(row);
  model_->EndInsert();
  quiet_ = false;
  return true;
}

bool CListUI::RemoveAt(int index) {
  if (index < 0 || index >= GetCount()) return false;
  quiet_ = true;
  // The row leaves the model's bounds between begin and end. It is deleted only after the view has
  // let it go.
  model_->BeginRemove(index, index);
  CListTextElementUI* row = rows_[static_cast<size_t>(index)];
  rows_.erase(rows_.begin() + index);
  model_->EndRemove();
  quiet_ = false;
  delete row;
  return true;
}

void CListUI::RemoveAll() {
  std::vector<CListTextElementUI*> rows;
  // The rows are taken out before the model reset, so the view sees an empty list, and they are
  // deleted only after it.
  rows.swap(rows_);
  quiet_ = true;
  model_->ResetAll();
  quiet_ = false;
  for (CListTextElementUI* row : rows) delete row;
}

CListTextElementUI* CListUI::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return rows_[static_cast<size_t>(index)];
}

int CListUI::GetItemIndex(const CControlUI* row) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i] == row) return static_cast<int>(i);
  return -1;
}

int CListUI::GetCurSel() const {
  QModelIndex current = view_->currentIndex();
  // A current row that is not selected, for example after a Ctrl+click, counts as no selection and
  // gives -1.
  if (!current.isValid() || !view_->selectionModel()->isRowSelected(current.row(), {})) return -1;
  return current.row();
}

bool CListUI::SelectItem(int index) {
  if (index < 0 || index >= GetCount()) return false;
  // With row selection, setting the current index selects the row. If the row changes, this sends
  // "itemselect".
  view_->setCurrentIndex(model_->index(index, 0));
  view_->scrollTo(model_->index(index, 0));
  return true;
}

void CListUI::AddHeader(CListHeaderItemUI* header) {
  // The column number is captured for the grip's resize callback. It stays right because headers
  // are only ever appended.
  const int column = GetHeaderCount();
  headers_.push_back(header);
  header->GetWidget()->setParent(header_bar_);
  header->GetWidget()->show();
  header->SetManager(manager_, this);
  auto* divider = new HeaderDivider(header_bar_);
  divider->width = [header] { return header->GetWidth(); };
  divider->set_width = [this, column](int width) { ResizeColumn(column, width); };
  dividers_.push_back(divider);
  // A header added while the list is deaf is made deaf too, matching the widgets SetMouseEnabled
  // has already changed.
  if (!mouse_enabled_) {
    header->GetWidget()->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    divider->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  }
  // The column count has changed, so the view is reset and then the columns are laid out again.
  model_->ResetAll();
  Relayout();
}

CListHeaderItemUI* CListUI::GetHeaderAt(int index) const {
  if (index < 0 || index >= GetHeaderCount()) return nullptr;
  return headers_[static_cast<size_t>(index)];
}

// Lays out the headers and view again, re-reads every cell's text and repaints, so the view picks
// up changes in the rows or the callback.
void CListUI::NeedUpdate() {
  Relayout();
  model_->Refresh();
  view_->viewport()->update();
}

// The search covers the list and its headers but not its rows.
CControlUI* CListUI::FindControl(const CStdString& name) {
  if (CControlUI* self = CControlUI::FindControl(name)) return self;
  for (CListHeaderItemUI* header : headers_)
    if (CControlUI* found = header->FindControl(name)) return found;
  return nullptr;
}

// The manager goes down to every header and row, with the list as their parent.
void CListUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  for (CListHeaderItemUI* header : headers_) header->SetManager(manager, this);
  for (CListTextElementUI* row : rows_) row->SetManager(manager, this);
}

}  // namespace palisk
