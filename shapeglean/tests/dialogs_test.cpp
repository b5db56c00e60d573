// The dialogs of the main window: how each opens and closes, what it
// reads and writes, where the focus starts in each and goes back to, the
// caption drag rule, the folder browser's language, the focus marks of
// every window, the main window's look under every modal window, and the
// screenshots of the six dialogs, the folder browser, both menus and one
// engine message in the three languages.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QTimer>
#include <QWindow>

#include "bridge/engine_messages.h"
#include "gui_fixture.h"
#include "ui/dialogs.h"
#include "ui/popup_menus.h"
#include "win32/ini_file.h"

namespace shapeglean::testing {
namespace {

using namespace palisk;

class DialogsGui : public GuiFixture {
 protected:
  template <typename C = CControlUI, typename D>
  C* In(D* dialog, const char* name) {
    return dynamic_cast<C*>(dialog->Manager().FindControl(name));
  }
  template <typename D>
  void ClickIn(D* dialog, const char* name) {
    In<CButtonUI>(dialog, name)->Activate();
    QCoreApplication::processEvents();
  }
  bool MainEnabled() { return IsWindowEnabled(window_->GetHWND()); }
  // The six dialogs as the main window opens them (over its first row),
  // with their own close button and their Cancel (OK where there is none).
  struct Kind {
    const char* name;
    std::function<MivoWindowImplBase*()> open;
    const char* close_button;
    const char* cancel_button;
  };
  std::vector<Kind> Kinds() {
    return {
        {"about", [&] { return OpenDialog<MivoAboutDialog>(window_.get()); }, "closebtn", "closebtn"},
        {"language", [&] { return OpenDialog<Mivolanguage>(window_.get()); }, "closebtn", "cancelbtn"},
        {"settings", [&] { return OpenDialog<DetailPage>(window_.get()); }, "closebtn", "cancelbtn"},
        {"output details", [&] { return OpenDialog<OutDetailPage>(window_.get()); }, "btnclose", "btnCancel"},
        {"password", [&] { return OpenDialog<PWPage>(window_.get()); }, "closebtn", "Cancel"},
        {"file information",
         [&] { return OpenDialog<DocinfoPage>(window_.get(), window_->Files().at(0).folder.ToUtf8() + "a.vsd"); },
         "btnclose", "btnOK"},
    };
  }
  void Notify(const char* type, CControlUI* sender = nullptr) {
    window_->Manager().SendNotify(sender ? sender : List(), type);
    QCoreApplication::processEvents();
  }
};

TEST_F(DialogsGui, OutputDetailsValidateAndKeepPasswordsUntilTheNextRun) {
  Open();
  Click("BtnMore");
  auto* page = Opened<OutDetailPage>();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(MainEnabled());
  auto* up = In<COptionUI>(page, "OpUP");
  auto* op = In<COptionUI>(page, "OpOP");
  auto* ed_up = In<CEditUI>(page, "EdUP");
  auto* confirm_up = In<CEditUI>(page, "EdConfirmUP");
  auto* ed_op = In<CEditUI>(page, "EdOP");
  auto* confirm_op = In<CEditUI>(page, "EdConfirmOP");
  EXPECT_FALSE(ed_up->IsEnabled());
  EXPECT_EQ(ed_up->GetBkColor(), 0xFFDDDCDCu);
  EXPECT_FALSE(In(page, "Textcon1")->IsEnabled());

  up->Selected(true);
  EXPECT_TRUE(ed_up->IsEnabled());
  EXPECT_EQ(ed_up->GetBkColor(), 0xFFFFFFFFu);
  ClickIn(page, "BtnStoreSet");  // empty open password
  ed_up->SetText("one");
  confirm_up->SetText("two");
  ClickIn(page, "BtnStoreSet");  // differ: both emptied
  EXPECT_TRUE(ed_up->GetText().isEmpty());
  EXPECT_TRUE(confirm_up->GetText().isEmpty());
  ed_up->SetText("same");
  confirm_up->SetText("same");
  op->Selected(true);
  ClickIn(page, "BtnStoreSet");  // empty permission password
  ed_op->SetText("x");
  confirm_op->SetText("y");
  ClickIn(page, "BtnStoreSet");  // permission passwords differ
  ed_op->SetText("same");
  confirm_op->SetText("same");
  In<COptionUI>(page, "OpLineOut")->Selected(true);
  ClickIn(page, "BtnStoreSet");  // the same twice: refused, line output not saved
  EXPECT_EQ(window_->OpenPassword(), "same");  // kept by then
  EXPECT_FALSE(window_->LineOutput());
  EXPECT_EQ(win32::IniReadString(Settings(), "MoreSet", "LineStatus", "none"), "none");
  ed_op->SetText("other");
  confirm_op->SetText("other");
  ClickIn(page, "BtnStoreSet");
  EXPECT_EQ(Boxes(), QStringList({"Notice: Open password can't be empty!", "Notice: Entered open passwords differ.",
                                  "Notice: Permission password can't be empty!",
                                  "Notice: Entered permission passwords differ.",
                                  "Notice: Open password and Permission password can't be the same,\n please try "
                                  "again.",
                                  "Notice: Save successfully!"}));
  EXPECT_TRUE(window_->LineOutput());
  EXPECT_EQ(win32::IniReadString(Settings(), "MoreSet", "LineStatus", ""), "True");
  EXPECT_EQ(window_->PermissionPassword(), "other");
  ASSERT_EQ(Opened<OutDetailPage>(), page);  // the dialog stays open

  op->Selected(false);  // deselecting empties and greys the pair
  EXPECT_TRUE(ed_op->GetText().isEmpty());
  EXPECT_FALSE(ed_op->IsEnabled());
  ClickIn(page, "btnCancel");
  EXPECT_EQ(Opened<OutDetailPage>(), nullptr);
  EXPECT_TRUE(MainEnabled());

  // Opened again, it shows the kept open password.
  Click("BtnMore");
  page = Opened<OutDetailPage>();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(In<COptionUI>(page, "OpUP")->IsSelected());
  EXPECT_EQ(In<CEditUI>(page, "EdUP")->GetText(), "same");
  EXPECT_TRUE(In<COptionUI>(page, "OpLineOut")->IsSelected());
}

// The settings dialog shows and saves the language and encoding that the
// main window shows, whatever the stored entries.
TEST_F(DialogsGui, DetailSettingsShowAndSaveTheMainWindowsPair) {
  auto shown = [](CComboUI* language, CComboUI* encoding) {
    return std::make_pair(language->GetItemText(language->GetCurSel()), encoding->GetItemText(encoding->GetCurSel()));
  };
  struct Case {
    const char* group;  // null: no setting.ini
    const char* language;
    int want_group, want_language;
  } cases[] = {{nullptr, nullptr, 4, 3}, {"20", "5", 0, 5}, {"-1", "-2", 0, 0}, {"7", "3", 7, 3}, {"1", "1", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group ? c.group : "no file");
    if (c.group == nullptr) {
      fs::remove(Settings());
    } else {
      ASSERT_TRUE(win32::IniWriteString(Settings(), "Setting", "pGroupName", c.group));
      ASSERT_TRUE(win32::IniWriteString(Settings(), "Setting", "pDefLangName", c.language));
    }
    Open();
    Click("BtnDetailSet");
    auto* page = Opened<DetailPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(In<CComboUI>(page, "ComboUI1")->GetCurSel(), c.want_group);
    EXPECT_EQ(In<CComboUI>(page, "ComboUI2")->GetCurSel(), c.want_language);
    EXPECT_EQ(shown(In<CComboUI>(page, "ComboUI2"), In<CComboUI>(page, "ComboUI1")),
              shown(Find<CComboUI>("ComboUI2"), Find<CComboUI>("ComboUI1")));
    EXPECT_EQ(window_->SavedIndexes(), std::make_pair(c.want_group, c.want_language));
    ClickIn(page, "cancelbtn");
    window_.reset();
  }

  // Saved in the dialog: shown by the main window at once, written again
  // by its close and shown at its next set-up.
  Open();
  Click("BtnDetailSet");
  auto* page = Opened<DetailPage>();
  ASSERT_NE(page, nullptr);
  In<CComboUI>(page, "ComboUI2")->SelectItem(4);  // English: ISO-8859-1 alone
  const auto chosen = shown(In<CComboUI>(page, "ComboUI2"), In<CComboUI>(page, "ComboUI1"));
  EXPECT_EQ(chosen.second, "ISO-8859-1");
  ClickIn(page, "savebtn");
  EXPECT_EQ(Boxes(), QStringList{"Notice: Save successfully!"});
  EXPECT_EQ(window_->SavedIndexes(), std::make_pair(0, 4));
  EXPECT_EQ(Opened<DetailPage>(), nullptr);
  EXPECT_TRUE(MainEnabled());
  EXPECT_EQ(shown(Find<CComboUI>("ComboUI2"), Find<CComboUI>("ComboUI1")), chosen);
  Click("closebtn");
  QCoreApplication::processEvents();
  ASSERT_EQ(window_->GetHWND(), nullptr);
  EXPECT_EQ(win32::IniReadString(Settings(), "Setting", "pGroupName", ""), "0");
  EXPECT_EQ(win32::IniReadString(Settings(), "Setting", "pDefLangName", ""), "4");
  window_.reset();
  Open();
  EXPECT_EQ(shown(Find<CComboUI>("ComboUI2"), Find<CComboUI>("ComboUI1")), chosen);
}

// The dialog opens on what the main window shows, not on what the file
// holds: after a run has made the file with none of the pair in it, and
// after the user has changed the main window's lists.
TEST_F(DialogsGui, DetailSettingsOpenOnThePairTheMainWindowShows) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"a run made the file", [&] { win32::IniWriteString(Settings(), "MoreSet", "LineStatus", "False"); }},
      {"the user chose other entries",
       [&] {
         win32::IniWriteString(Settings(), "Setting", "pGroupName", "0");
         win32::IniWriteString(Settings(), "Setting", "pDefLangName", "1");
         Find<CComboUI>("ComboUI1")->SelectItem(3);  // ISO-2022-JP
       }},
  };
  UseLanguage(kLanguageJapanese);
  for (const auto& [name, after_open] : cases) {
    SCOPED_TRACE(name);
    fs::remove(Settings());
    Open();  // 日本語 / Shift_JIS
    after_open();
    const QString encoding = Find<CComboUI>("ComboUI1")->GetItemText(Find<CComboUI>("ComboUI1")->GetCurSel());
    Click("BtnDetailSet");
    auto* page = Opened<DetailPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(In<CComboUI>(page, "ComboUI2")->GetItemText(In<CComboUI>(page, "ComboUI2")->GetCurSel()),
              QString::fromUtf8("日本語"));
    EXPECT_EQ(In<CComboUI>(page, "ComboUI1")->GetItemText(In<CComboUI>(page, "ComboUI1")->GetCurSel()), encoding);
    ClickIn(page, "cancelbtn");
    window_.reset();
  }
}

// Every way a dialog closes does what its Cancel does: the dialog goes,
// the main window (its own close button too) takes input again, and
// nothing is saved.
TEST_F(DialogsGui, EveryWayOfClosingGivesTheMainWindowBack) {
  enum class Way { kWindowManager, kEscape, kOwnClose, kCancel };
  Open();
  Add(Drawing("a.vsd"));
  for (const Kind& kind : Kinds()) {
    for (Way way : {Way::kWindowManager, Way::kEscape, Way::kOwnClose, Way::kCancel}) {
      SCOPED_TRACE(std::string(kind.name) + ", way " + std::to_string(static_cast<int>(way)));
      auto* dialog = kind.open();
      ASSERT_NE(dialog, nullptr);
      if (auto* page = dynamic_cast<DetailPage*>(dialog)) In<CComboUI>(page, "ComboUI2")->SelectItem(4);
      EXPECT_EQ(MainEnabled(), dynamic_cast<PWPage*>(dialog) != nullptr);
      switch (way) {
        case Way::kWindowManager: dialog->GetHWND()->close(); break;  // Alt+F4 or the frame's close
        case Way::kEscape: QTest::keyClick(dialog->GetHWND(), Qt::Key_Escape); break;
        case Way::kOwnClose: ClickIn(dialog, kind.close_button); break;
        case Way::kCancel: ClickIn(dialog, kind.cancel_button); break;
      }
      ASSERT_TRUE(WaitFor([&] { return window_->OwnedWindows().empty(); }));
      EXPECT_TRUE(MainEnabled());
      EXPECT_TRUE(Find("closebtn")->GetWidget()->isEnabled());
      EXPECT_EQ(Find<CComboUI>("ComboUI2")->GetCurSel(), 3);
      EXPECT_FALSE(fs::exists(Settings()));
    }
  }
  EXPECT_TRUE(Boxes().isEmpty());
}

// Whatever takes the main window's input for a while and gives it back (a
// run with its closing message, adding a folder, a drop, each dialog), the
// keyboard still reaches the file list: Tab from Down stops on it, and the
// Menu key and Shift+F10 open its menu.
TEST_F(DialogsGui, TheFileListStaysATabStopAfterTheWindowIsGivenBack) {
  Open();
  Add(Drawing("a.vsd"));
  OutputTo(root_ / "out");
  HWND main = window_->GetHWND();
  auto idle = [&] { ASSERT_TRUE(WaitFor([&] { return !window_->IsBusy(); })); };
  struct Case {
    std::string what;
    std::function<void()> take_and_give_back;
  };
  std::vector<Case> cases = {
      {"a run", [&] { RunToEnd(); }},
      {"adding a folder",
       [&] {
         Drawing("more/b.vsd");
         services_.folder_answers.push_back(QString::fromStdString((root_ / "data/more").string()));
         Click("btnAddFolder");
         idle();
       }},
      {"a drop",
       [&] {
         ASSERT_TRUE(DropFiles(main, {Drawing("dropped/c.vsd")}));
         idle();
       }},
  };
  for (const Kind& kind : Kinds())
    cases.push_back({kind.name, [this, kind] {
                       MivoWindowImplBase* dialog = kind.open();
                       ASSERT_NE(dialog, nullptr);
                       ClickIn(dialog, kind.cancel_button);
                       ASSERT_TRUE(WaitFor([&] { return window_->OwnedWindows().empty(); }));
                     }});
  QWidget* down = Find("btnDown")->GetWidget();
  QTreeView* view = List()->View();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.take_and_give_back();
    ASSERT_TRUE(MainEnabled());
    down->setFocus(Qt::TabFocusReason);
    QTest::keyClick(down, Qt::Key_Tab);
    ASSERT_EQ(main->focusWidget(), view) << "Tab from Down went to "
                                         << (main->focusWidget() ? main->focusWidget()->objectName().toStdString()
                                                                 : std::string("nothing"));
    List()->SelectItem(0);
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers(Qt::NoModifier)},
                                         std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
      QTest::keyClick(main->focusWidget(), key, modifiers);
      auto* menu = Opened<CMivoListMenuWnd>();
      ASSERT_NE(menu, nullptr) << "no menu for key " << key;
      QWidget* in_menu = menu->GetHWND()->focusWidget();
      QTest::keyClick(in_menu != nullptr ? in_menu : menu->GetHWND(), Qt::Key_Escape);
      ASSERT_TRUE(WaitFor([&] { return Opened<CMivoListMenuWnd>() == nullptr; }));
    }
  }
}

// Every dialog stands above the main window as its transient window, of a
// kind that window managers keep above its owner. While a dialog that
// takes the main window's input is open, the main window refuses the
// window manager's close and Alt+F4, and a click on it gives the focus
// back to the dialog.
TEST_F(DialogsGui, DialogsStayAboveTheMainWindowWhichRefusesToClose) {
  Open();
  Add(Drawing("a.vsd"));
  HWND main = window_->GetHWND();
  // On X, which window is active is the window manager's business (the
  // window-manager check covers it); the offscreen platform activates as
  // asked.
  const bool activates = QGuiApplication::platformName() == "offscreen";
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    if (activates) {
      // Opened from the active main window, as the user opens it.
      main->activateWindow();
      ASSERT_TRUE(WaitFor([&] { return main->isActiveWindow(); }));
    }
    MivoWindowImplBase* dialog = kind.open();
    ASSERT_NE(dialog, nullptr);
    if (activates) {
      ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == dialog->GetHWND(); }));
    }
    const QWindow* handle = dialog->GetHWND()->windowHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->transientParent(), main->windowHandle());
    EXPECT_TRUE(handle->type() == Qt::Dialog || handle->type() == Qt::Tool) << handle->type();
    if (dynamic_cast<PWPage*>(dialog) == nullptr) {
      main->close();
      // The rest in an event loop of its own, as the program's runs.
      QEventLoop loop;
      QTimer::singleShot(0, &loop, &QEventLoop::quit);
      loop.exec();
      ASSERT_EQ(window_->GetHWND(), main) << "the main window ended under its dialog";
      EXPECT_EQ(window_->OwnedWindows().count(dialog), 1u);
      if (activates) {
        main->activateWindow();
        QTest::qWait(20);
        EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == dialog->GetHWND(); }));
      }
    }
    ClickIn(dialog, kind.cancel_button);
    ASSERT_TRUE(WaitFor([&] { return window_->OwnedWindows().empty(); }));
  }
}

// Each window's Tab stops, in Tab order, from its first (none when the
// window does not become active).
std::vector<QWidget*> TabStops(QWidget* window) {
  std::vector<QWidget*> stops;
  window->activateWindow();
  if (!WaitFor([&] { return window->isActiveWindow(); })) return stops;
  QWidget* first = window->nextInFocusChain();
  while (first != window && !(first->isVisible() && first->isEnabled() && (first->focusPolicy() & Qt::TabFocus)))
    first = first->nextInFocusChain();
  if (first == window) return stops;
  first->setFocus(Qt::TabFocusReason);
  for (QWidget* at = QApplication::focusWidget(); at != nullptr && stops.size() < 64;) {
    if (std::find(stops.begin(), stops.end(), at) != stops.end()) break;
    stops.push_back(at);
    QTest::keyClick(at, Qt::Key_Tab);
    at = QApplication::focusWidget();
  }
  return stops;
}

// The contrast of two colours as the eye sees it: the ratio of their
// relative luminances (sRGB), each plus 0.05, from 1 (same) to 21.
double Contrast(QRgb a, QRgb b) {
  auto luminance = [](QRgb rgb) {
    auto linear = [](int channel) {
      const double c = channel / 255.0;
      return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixels of two looks of one control that differ by a contrast of at
// least 3:1, what a mark needs to be seen.
int SeenChanges(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  if (x.size() != y.size()) return 0;
  int seen = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int column = 0; column < x.width(); ++column)
      if (Contrast(x.pixel(column, row), y.pixel(column, row)) >= 3.0) ++seen;
  return seen;
}

// The keyboard reaches every control: Tab stops at each (the file list
// too, and About's text), and each shows that it has the focus by a mark
// that can be seen: pixels that change by a contrast of 3:1 or more from
// its look without the focus, at least as many as a line all around it.
TEST_F(DialogsGui, EveryTabStopShowsItsFocus) {
  // The focus lives in the active window: on X, where tests running side
  // by side contend for it, only the window manager's check can tell.
  if (QGuiApplication::platformName() != "offscreen") GTEST_SKIP() << "needs a window system that activates as asked";
  Open();
  Add(Drawing("a.vsd"));
  // Every control live: the chosen folder's field and button, the byte
  // order of UTF-16, the output passwords' fields.
  OutputTo(root_ / "out");
  Find<CComboUI>("ComboUI2")->SelectItem(0);
  Find<CComboUI>("ComboUI1")->SelectItem(3);
  std::vector<Kind> kinds = Kinds();
  kinds.insert(kinds.begin(), {"main window", [] { return nullptr; }, "", ""});
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    MivoWindowImplBase* dialog = kind.open();
    if (auto* details = dynamic_cast<OutDetailPage*>(dialog))
      for (const char* option : {"OpUP", "OpOP"}) In<COptionUI>(details, option)->Selected(true);
    HWND window = dialog != nullptr ? dialog->GetHWND() : window_->GetHWND();
    ASSERT_NE(window, nullptr);
    const std::vector<QWidget*> stops = TabStops(window);
    ASSERT_GE(stops.size(), 2u);
    if (std::string(kind.name) == "settings") {
      EXPECT_EQ(stops.size(), 9u);
    }
    for (size_t i = 0; i < stops.size(); ++i) {
      QWidget* stop = stops[i];
      SCOPED_TRACE(stop->objectName().toStdString() + " " + stop->metaObject()->className());
      const QRect area(stop->mapTo(window, QPoint(0, 0)), stop->size());
      stop->setFocus(Qt::TabFocusReason);
      QCoreApplication::processEvents();
      const QImage with = window->grab(area).toImage();
      stops[(i + 1) % stops.size()]->setFocus(Qt::TabFocusReason);
      QCoreApplication::processEvents();
      const QImage without = window->grab(area).toImage();
      EXPECT_GE(SeenChanges(with, without), 2 * (area.width() + area.height())) << "no focus mark that can be seen";
    }
    if (std::string(kind.name) == "about") {
      EXPECT_EQ(std::count_if(stops.begin(), stops.end(), [](QWidget* w) { return qobject_cast<QTextEdit*>(w); }),
                1) << "About's text is no stop";
    }
    if (dialog != nullptr) {
      ClickIn(dialog, kind.cancel_button);
      ASSERT_TRUE(WaitFor([&] { return window_->OwnedWindows().empty(); }));
    } else {
      EXPECT_NE(std::find(stops.begin(), stops.end(), List()->View()), stops.end()) << "the file list is no stop";
    }
  }
}

// The window's `area` (in its coordinates) as a screen of `scale` times
// 96 dpi shows it: `scale` device pixels to a pixel of the window.
QImage GrabAt(QWidget* window, const QRect& area, qreal scale) {
  QImage image((QSizeF(area.size()) * scale).toSize(), QImage::Format_RGB32);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::magenta);
  window->render(&image, QPoint(), QRegion(area));
  return image;
}

// What a control shows that its focus ring must leave clear, in the
// coordinates of its window: the rows or text and the scroll bars of a
// list or a text view; the box or circle and the label of a check box or
// a radio button.
std::vector<std::pair<std::string, QRect>> ShownParts(QWidget* control) {
  QWidget* window = control->window();
  auto in_window = [window](QWidget* widget, const QRect& rect) {
    return rect.translated(widget->mapTo(window, QPoint(0, 0)));
  };
  std::vector<std::pair<std::string, QRect>> parts;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) {
    parts.emplace_back("rows or text", in_window(area->viewport(), area->viewport()->rect()));
    for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
      if (bar->isVisible()) parts.emplace_back("scroll bar", in_window(bar, bar->rect()));
  }
  auto* button = qobject_cast<QAbstractButton*>(control);
  const bool check = qobject_cast<QCheckBox*>(control) != nullptr;
  if (button != nullptr && (check || qobject_cast<QRadioButton*>(control) != nullptr)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle* style = button->style();
    const QRect box =
        style->subElementRect(check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, button);
    const QRect contents =
        style->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, button);
    const QRect label = style->itemTextRect(button->fontMetrics(), contents,
                                            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, true, button->text());
    parts.emplace_back("box or circle", in_window(button, box));
    parts.emplace_back("label", in_window(button, label));
  }
  return parts;
}

// Each control's focus ring (the pixels of its colour that the focus
// brings) lies inside the control and off what it shows: the file list's
// and About's text view's rows, text and scroll bars, the box and label
// of a check box and a radio button; at 96 dpi and at 192 dpi.
TEST_F(DialogsGui, FocusRingsLieInsideTheirControlsClearOfWhatTheyShow) {
  if (QGuiApplication::platformName() != "offscreen") GTEST_SKIP() << "needs a window system that activates as asked";
  Open();
  // Rows enough for a scroll bar; every control live.
  for (int i = 0; i < 12; ++i) Add(Drawing("plan " + std::to_string(i) + ".vsd"));
  OutputTo(root_ / "out");
  Find<CComboUI>("ComboUI2")->SelectItem(0);
  Find<CComboUI>("ComboUI1")->SelectItem(3);
  List()->SelectItem(0);
  struct Row {
    const char* what;
    std::function<QWidget*()> control;
  };
  auto main = [this](const char* name) { return [this, name] { return Find(name)->GetWidget(); }; };
  const Row rows[] = {
      {"file list", [this] { return static_cast<QWidget*>(List()->View()); }},
      {"check box", main("opAddTimeToEnd")},
      {"radio button", main("OptionBig")},
      {"button", main("btnAddFile")},
      {"Start", main("btnExcute")},
      {"drop-down list", main("ComboUI2")},
      {"text field", main("edOutPath")},
      // Last: About takes the main window's input.
      {"About's text",
       [this] {
         auto* about = Opened<MivoAboutDialog>();
         if (about == nullptr) about = OpenDialog<MivoAboutDialog>(window_.get());
         return In(about, "view_richedit")->GetWidget();
       }},
  };
  for (const Row& row : rows) {
    QWidget* control = row.control();
    QWidget* window = control->window();
    window->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow(); })) << row.what;
    const QRect rect(control->mapTo(window, QPoint(0, 0)), control->size());
    const QRect area = rect.adjusted(-4, -4, 4, 4).intersected(window->rect());
    const auto parts = ShownParts(control);
    const QRgb ring = control->palette().color(control->foregroundRole()).rgb();
    for (qreal scale : {1.0, 2.0}) {
      SCOPED_TRACE(std::string(row.what) + " at scale " + std::to_string(static_cast<int>(scale)));
      control->setFocus(Qt::TabFocusReason);
      QCoreApplication::processEvents();
      ASSERT_TRUE(control->hasFocus());
      const QImage with = GrabAt(window, area, scale);
      window->setFocus();
      QCoreApplication::processEvents();
      const QImage without = GrabAt(window, area, scale);
      int pixels = 0, outside = 0;
      QRect extent;
      std::map<std::string, int> over;
      for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
          if ((with.pixel(x, y) & RGB_MASK) != (ring & RGB_MASK) || with.pixel(x, y) == without.pixel(x, y)) continue;
          ++pixels;
          extent |= QRect(x, y, 1, 1);
          const QPointF at = QPointF(area.topLeft()) + QPointF(x + 0.5, y + 0.5) / scale;
          if (!QRectF(rect).contains(at)) ++outside;
          for (const auto& [part, part_rect] : parts)
            if (QRectF(part_rect).contains(at)) ++over[part];
        }
      }
      EXPECT_GE(pixels, 2 * (extent.width() + extent.height())) << "no ring";
      EXPECT_GE(extent.height(), 10 * scale) << "no ring";
      EXPECT_EQ(outside, 0) << "ring pixels outside the control";
      for (const auto& [part, count] : over) EXPECT_EQ(count, 0) << "ring pixels over the " << part;
    }
  }
}

// Services that show the real window of each message box and file
// dialog, modal as the program shows it, call `while_shown` with what it
// is while it is up, close it, and answer as the scripted ones do.
class ShowingServices : public ScriptedServices {
 public:
  std::function<void(const QString&)> while_shown;

  int MessageBox(HWND owner, const QString& text, const QString& caption, uint32_t flags) override {
    ShowAndClose(MakeMessageBox(owner, text, caption, flags).get(), caption + ": " + text);
    return ScriptedServices::MessageBox(owner, text, caption, flags);
  }
  QString GetOpenFileName(HWND owner, const QString& title, const std::vector<FileFilter>& filters,
                          int filter_index) override {
    ShowAndClose(MakeOpenFileDialog(owner, title, filters, filter_index).get(), "open-file dialog");
    return ScriptedServices::GetOpenFileName(owner, title, filters, filter_index);
  }
  QString BrowseForFolder(HWND owner, const QString& title) override {
    ShowAndClose(MakeFolderBrowser(owner, title).get(), "folder browser");
    return ScriptedServices::BrowseForFolder(owner, title);
  }

 private:
  // Modal as exec() shows it, without an event loop of its own (a window
  // that an earlier test closed has asked every later loop to end).
  void ShowAndClose(QDialog* window, const QString& what) {
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    QCoreApplication::processEvents();
    if (while_shown) while_shown(what);
    window->reject();
  }
};

// The colour most of an image's pixels have.
QRgb Dominant(const QImage& image) {
  std::map<QRgb, int> counts;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) ++counts[rgb.pixel(x, y)];
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

// While any modal window is open over the main window (a message box of
// the program's, a dialog of its own, Qt's file dialogs), every control of
// the main window that the keyboard reaches looks other than it does when
// live, and Start and the texts look as they do in a disabled window
// (Start in its disabled colours whatever it reads, "Cancel" during a
// run); once it closes they are live again, and the control that had the
// focus has it again.
TEST_F(DialogsGui, EveryModalWindowGivesTheMainWindowTheDisabledLook) {
  Open();
  Add(Drawing("a.vsd"));
  OutputTo(root_ / "out");
  HWND main = window_->GetHWND();
  ShowingServices showing;
  SetServices(&showing);
  auto area = [&](QWidget* widget) { return QRect(widget->mapTo(main, QPoint(0, 0)), widget->size()); };
  auto look = [&](QWidget* widget) { return main->grab(area(widget)).toImage(); };
  QWidget* start = Find("btnExcute")->GetWidget();
  std::vector<QWidget*> stops, texts;
  for (QWidget* widget : main->findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    if (widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)) stops.push_back(widget);
    if (qobject_cast<QLabel*>(widget) || qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget))
      texts.push_back(widget);
  }
  ASSERT_GE(stops.size(), 2u);
  main->setFocus();  // no control marked by the focus
  QCoreApplication::processEvents();
  std::vector<QWidget*> shown_controls = stops;
  shown_controls.insert(shown_controls.end(), texts.begin(), texts.end());
  std::map<QWidget*, QImage> live, disabled;
  for (QWidget* widget : shown_controls) live[widget] = look(widget);
  EnableWindow(main, false);
  for (QWidget* widget : shown_controls) disabled[widget] = look(widget);
  EnableWindow(main, true);
  // The texts that a disabled window shows otherwise (not the title).
  std::erase_if(texts, [&](QWidget* text) { return live[text] == disabled[text]; });
  ASSERT_GE(texts.size(), 3u);
  ASSERT_NE(Dominant(disabled[start]), Dominant(live[start]));

  int looked = 0;
  QStringList shown;
  auto look_under = [&] {
    ++looked;
    for (QWidget* stop : stops) {
      SCOPED_TRACE(stop->objectName().toStdString());
      EXPECT_NE(look(stop), live[stop]) << "looks live under a modal window";
    }
    EXPECT_EQ(Dominant(look(start)), Dominant(disabled[start])) << "Start looks live";
    for (QWidget* text : texts) EXPECT_EQ(look(text), disabled[text]) << text->objectName().toStdString();
  };
  showing.while_shown = [&](const QString& what) {
    shown << what;
    look_under();
  };
  auto dialog = [&](auto open, const char* cancel) {
    return [this, open, cancel, &look_under] {
      MivoWindowImplBase* opened = open();
      ASSERT_NE(opened, nullptr);
      QCoreApplication::processEvents();
      look_under();
      ClickIn(opened, cancel);
    };
  };
  auto box = [](int caption, int text) { return LangString(caption) + ": " + LangString(text); };
  List()->SelectItem(0);
  struct Case {
    const char* what;
    std::function<void()> open_and_close;
    QStringList boxes;  // the message boxes and file dialogs it shows
  };
  const Case cases[] = {
      {"Decrypt notice", [&] { Notify("menu_Decrypt"); }, {box(217, 248)}},
      {"overwrite question and end box",
       [&] {
         testsupport::WriteFile(root_ / "out/a.txt", "earlier");
         Click("btnExcute");
         ASSERT_TRUE(WaitFor([&] { return window_->GetRunState() == RunState::kIdle; }));
       },
       {box(217, 237), box(137, 166)}},
      {"help that nothing opens",
       [&] {
         showing.documents_open = false;
         Notify("menu_Help");
       },
       {box(190, 223)}},
      {"open-file dialog", [&] { Click("btnAddFile"); }, {"open-file dialog"}},
      {"folder browser", [&] { Click("btnAddFolder"); }, {"folder browser"}},
      {"Settings", dialog([&] { return OpenDialog<DetailPage>(window_.get()); }, "cancelbtn"), {}},
      {"More", dialog([&] { return OpenDialog<OutDetailPage>(window_.get()); }, "btnCancel"), {}},
      {"About", dialog([&] { return OpenDialog<MivoAboutDialog>(window_.get()); }, "closebtn"), {}},
      {"Language", dialog([&] { return OpenDialog<Mivolanguage>(window_.get()); }, "cancelbtn"), {}},
      {"File information", dialog([&] { return OpenDialog<DocinfoPage>(window_.get(), Drawing("a.vsd")); }, "btnOK"),
       {}},
  };
  // A control that nothing but the modal window takes from the user.
  QWidget* focused = Find("menubtn")->GetWidget();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    looked = 0;
    shown.clear();
    focused->setFocus(Qt::TabFocusReason);
    c.open_and_close();
    ASSERT_TRUE(WaitFor([&] { return !window_->IsBusy() && window_->OwnedWindows().empty(); }));
    EXPECT_EQ(shown, c.boxes);
    EXPECT_EQ(looked, std::max<qsizetype>(1, c.boxes.size()));
    // The disabled look took the focus from it: it has it back.
    EXPECT_EQ(main->focusWidget(), focused);
    main->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(Dominant(look(start)), Dominant(live[start])) << "Start stays grey";
    for (QWidget* text : texts) EXPECT_EQ(look(text), live[text]) << text->objectName().toStdString() << " stays grey";
  }
}

// Enter presses the focused button, as Space does.
TEST_F(DialogsGui, EnterPressesTheFocusedButton) {
  Open();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    SCOPED_TRACE(key);
    QWidget* add = Find("btnAddFile")->GetWidget();
    services_.open_file_answers.push_back(QString::fromStdString(Drawing(std::to_string(key) + ".vsd")));
    add->setFocus(Qt::TabFocusReason);
    QTest::keyClick(add, key);
    EXPECT_TRUE(services_.open_file_answers.empty()) << "the file dialog did not open";

    auto* settings = OpenDialog<DetailPage>(window_.get());
    QWidget* cancel = In(settings, "cancelbtn")->GetWidget();
    cancel->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cancel, key);
    EXPECT_TRUE(WaitFor([&] { return window_->OwnedWindows().empty(); }));
    EXPECT_TRUE(MainEnabled());
    for (CWindowWnd* owned : std::set<CWindowWnd*>(window_->OwnedWindows())) owned->DestroyWindow();
    EnableWindow(window_->GetHWND(), true);
  }
  EXPECT_EQ(window_->Files().size(), 2u);
}

// The scripted services with message boxes the user sees: each box is a
// real one, modal as exec() makes it, which `answer` closes once it is
// active. It waits in a loop of its own: a main window that an earlier
// test closed has asked every loop of the application to end.
class ShownBoxes : public ScriptedServices {
 public:
  std::function<void(QMessageBox*)> answer;
  int MessageBox(HWND owner, const QString& text, const QString& caption, uint32_t flags) override {
    ScriptedServices::MessageBox(owner, text, caption, flags);
    std::unique_ptr<QMessageBox> box = MakeMessageBox(owner, text, caption, flags);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    if (WaitFor([&] { return box->isActiveWindow(); }) && answer) answer(box.get());
    if (!WaitFor([&] { return !box->isVisible(); })) ADD_FAILURE() << "the message box did not close";
    return IDOK;
  }
};

// A click as the window system delivers it, at `at` in `widget` (its
// centre by default).
void ClickOn(QWidget* widget, Qt::MouseButton button = Qt::LeftButton, std::optional<QPoint> at = {}) {
  QTest::mouseClick(widget->window()->windowHandle(), button, {},
                    widget->mapTo(widget->window(), at.value_or(widget->rect().center())));
}

// Every dialog and message box, opened from its control by the keyboard
// or by the mouse, opens with the focus on its first input or its default
// button (never on a button of its title bar), and gives the focus back,
// when it closes, to the control that had it when it opened: the control
// that opened it from the keyboard; the control the user had been in
// before a click (the list takes the focus with the right click that opens
// its menu).
TEST_F(DialogsGui, FocusStartsOnTheFirstInputAndComesBackToWhereItWas) {
  if (QGuiApplication::platformName() != "offscreen") GTEST_SKIP() << "needs a window system that activates as asked";
  Open();
  Add(Drawing("a.vsd"));
  Add(Drawing("b.vsd"));
  OutputTo(root_ / "out");
  ShownBoxes boxes;
  boxes.desktop = services_.desktop;
  boxes.documents = services_.documents;
  SetServices(&boxes);
  HWND main = window_->GetHWND();
  struct Case {
    const char* what;
    const char* control;  // the main window's control that opens it
    const char* item;     // the item of the control's menu that opens it, if any
    int down;             // Down presses that reach that item
    int row;              // the list's selected row (row 1 is encrypted)
    const char* first;    // the control with the focus at first; null: a message box's default button
    const char* cancel;
  } cases[] = {
      {"settings", "BtnDetailSet", nullptr, 0, 0, "ComboUI2", "cancelbtn"},
      {"output details", "BtnMore", nullptr, 0, 0, "OpUP", "btnCancel"},
      {"about", "menubtn", "menu_About", 2, 0, "view_richedit", "closebtn"},
      {"language", "menubtn", "menu_Language", 3, 0, "LanguageSel", "cancelbtn"},
      {"password", "filelist", "menu_Decrypt", 3, 1, "inputpw", "Cancel"},
      {"file information", "filelist", "menu_FileInfo", 4, 0, "btnOK", "btnOK"},
      {"box: no password needed", "filelist", "menu_Decrypt", 3, 0, nullptr, nullptr},
      {"box: the end of a run", "btnExcute", nullptr, 0, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    for (const bool by_key : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (by_key ? ", keyboard" : ", mouse"));
      const_cast<std::vector<FileItem>&>(window_->Files())[1].encryption =
          c.row == 1 ? QString("Encrypted") : LangString(159);
      fs::remove_all(root_ / "out");
      fs::create_directories(root_ / "out");
      List()->SelectItem(c.row);
      main->activateWindow();
      ASSERT_TRUE(WaitFor([&] { return main->isActiveWindow(); }));
      const bool list = std::string(c.control) == "filelist";
      QWidget* control = list ? List()->View() : Find(c.control)->GetWidget();
      QWidget* elsewhere = Find("ComboUI1")->GetWidget();
      (by_key ? control : elsewhere)->setFocus(Qt::TabFocusReason);
      QWidget* focus_before = by_key || list ? control : elsewhere;

      // The message box's first focus and closing, when it is one.
      QWidget* first_in_box = nullptr;
      QWidget* box_default = nullptr;
      boxes.answer = [&](QMessageBox* box) {
        first_in_box = QApplication::focusWidget();
        box_default = box->button(QMessageBox::Ok);
        if (by_key) QTest::keyClick(first_in_box, Qt::Key_Return);
        else ClickOn(box_default);
      };
      if (by_key) {
        QTest::keyClick(control, list ? Qt::Key_Menu : Qt::Key_Return);
      } else {
        QTreeView* view = List()->View();
        if (list) ClickOn(view->viewport(), Qt::RightButton, view->visualRect(view->model()->index(c.row, 0)).center());
        else ClickOn(control);
      }
      if (c.item != nullptr) {
        CWindowWnd* menu = nullptr;
        for (CWindowWnd* owned : window_->OwnedWindows())
          if (dynamic_cast<MivoMenuWnd*>(owned) != nullptr) menu = owned;
        ASSERT_NE(menu, nullptr) << "no menu";
        CControlUI* item = dynamic_cast<MivoMenuWnd*>(menu)->Manager().FindControl(c.item);
        if (by_key) {
          for (int i = 0; i < c.down; ++i) KeyToMenu(menu, Qt::Key_Down);
          ASSERT_TRUE(item->IsFocused());
          KeyToMenu(menu, Qt::Key_Return);
        } else {
          ClickOn(item->GetWidget());
        }
      }
      if (c.first != nullptr) {
        MivoWindowImplBase* dialog = nullptr;
        ASSERT_TRUE(WaitFor([&] {
          for (CWindowWnd* owned : window_->OwnedWindows())
            if (auto* found = dynamic_cast<MivoWindowImplBase*>(owned)) dialog = found;
          return dialog != nullptr && dialog->GetHWND()->isActiveWindow();
        }));
        QWidget* first = QApplication::focusWidget();
        EXPECT_EQ(first, In(dialog, c.first)->GetWidget())
            << "the dialog opened with the focus on " << (first ? first->objectName().toStdString() : "nothing");
        if (by_key) QTest::keyClick(first != nullptr ? first : dialog->GetHWND(), Qt::Key_Escape);
        else ClickOn(In(dialog, c.cancel)->GetWidget());
      }
      ASSERT_TRUE(WaitFor([&] { return window_->OwnedWindows().empty() && !window_->IsBusy(); }));
      if (c.first == nullptr) {
        ASSERT_NE(box_default, nullptr) << "no message box";
        EXPECT_EQ(first_in_box, box_default);
      }
      // Back in the main window, as the window manager activates it.
      main->activateWindow();
      ASSERT_TRUE(WaitFor([&] { return main->isActiveWindow(); }));
      QWidget* now = QApplication::focusWidget();
      EXPECT_EQ(now, focus_before) << "the focus came back to "
                                   << (now ? now->objectName().toStdString() : std::string("nothing"));
    }
  }
  SetServices(&services_);
}

// Where a scroll bar draws its thumb.
QRect ThumbOf(QScrollBar* bar) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.subControls = QStyle::SC_All;
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

// The About box opens at its first line in every language, its text being
// longer than its view.
TEST_F(DialogsGui, AboutOpensAtItsTop) {
  for (int language : {kLanguageEnglish, kLanguageJapanese, kLanguageChinese}) {
    SCOPED_TRACE(language);
    UseLanguage(language);
    Open();
    Notify("menu_About");
    auto* about = Opened<MivoAboutDialog>();
    ASSERT_NE(about, nullptr);
    auto* view = qobject_cast<QTextEdit*>(In(about, "view_richedit")->GetWidget());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return about->GetHWND()->isVisible(); }));
    QCoreApplication::processEvents();
    ASSERT_GT(view->verticalScrollBar()->maximum(), 0) << "the text fits: nothing to scroll";
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view->cursorForPosition(QPoint(4, 4)).position(), 0) << "the first character is not at the top";
    // The scroll bar says so: its thumb, darker than the rest of its track,
    // stands at the top; scrolled to the end, at the end.
    QScrollBar* bar = view->verticalScrollBar();
    for (bool at_end : {false, true}) {
      bar->setValue(at_end ? bar->maximum() : 0);
      QCoreApplication::processEvents();
      const QRect thumb = ThumbOf(bar);
      const QImage image = bar->grab().toImage();
      // The middle of the thumb, and of the rest of the track.
      const int rest_y = at_end ? thumb.top() / 2 : (thumb.bottom() + bar->height()) / 2;
      const int x = bar->width() / 2;
      EXPECT_LT(qGray(image.pixel(x, thumb.center().y())), qGray(image.pixel(x, rest_y)))
          << (at_end ? "at the end" : "at the top") << ": the thumb is lighter than the track";
    }
    window_.reset();
  }
}

// Windows keep the size their layout is drawn for and say so to the
// window manager (smallest and largest size alike); a dialog opens centred
// on the main window and inside the work area of its screen, wherever the
// main window has been dragged: on a 1024x600 screen under a top panel,
// and on a second screen that starts at x 1024.
TEST_F(DialogsGui, DialogsKeepTheirSizeInsideTheWorkArea) {
  auto fixed = [](CWindowWnd* window, CPaintManagerUI& manager) {
    QWidget* host = window->GetHWND();
    const QSize layout(manager.GetInitSize().cx, manager.GetInitSize().cy);
    EXPECT_FALSE(layout.isEmpty());
    EXPECT_EQ(host->windowHandle()->minimumSize(), layout);
    EXPECT_EQ(host->windowHandle()->maximumSize(), layout);
    host->resize(layout + QSize(300, 250));  // what a resize by the frame asks
    EXPECT_EQ(host->size(), layout);
  };
  struct Case {
    RECT work;
    QPoint main;  // the main window's top-left corner
  } cases[] = {
      {{0, 28, 1024, 600}, {180, 120}},     // room all round: centred on the main window
      {{0, 28, 1024, 600}, {300, 480}},     // dragged low: the dialogs' bottoms would pass the edge
      {{0, 28, 1024, 600}, {700, 500}},     // low and right
      {{0, 28, 1024, 600}, {-400, -60}},    // partly off the screen's top-left
      {{1024, 0, 2304, 800}, {1900, 700}},  // the second screen
  };
  Open();
  Add(Drawing("a.vsd"));
  fixed(window_.get(), window_->Manager());
  for (const Case& c : cases) {
    services_.work_area = c.work;
    window_->GetHWND()->move(c.main);
    const QRect main = window_->GetHWND()->geometry();
    const QRect area(c.work.left, c.work.top, c.work.Width(), c.work.Height());
    for (const Kind& kind : Kinds()) {
      SCOPED_TRACE(std::string(kind.name) + " over " + std::to_string(c.main.x()) + "," + std::to_string(c.main.y()));
      auto* dialog = kind.open();
      ASSERT_NE(dialog, nullptr);
      const QRect at = dialog->GetHWND()->geometry();
      EXPECT_TRUE(area.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
      if (area.contains(main)) {
        EXPECT_EQ(at.center(), main.center());
      }
      fixed(dialog, dialog->Manager());
      dialog->DestroyWindow();
      EnableWindow(window_->GetHWND(), true);
    }
  }
}

TEST_F(DialogsGui, LanguageOpensOnItsFirstEntryAndRebuildsTheWindow) {
  Open();
  Add(Drawing("a.vsd"));
  Notify("menu_Language");
  auto* page = Opened<Mivolanguage>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(In<CComboUI>(page, "LanguageSel")->GetCurSel(), 0);
  In<CComboUI>(page, "LanguageSel")->SelectItem(2);
  ClickIn(page, "savebtn");
  ASSERT_TRUE(WaitFor([&] { return Opened<Mivolanguage>() == nullptr && window_->Files().empty(); }));
  EXPECT_EQ(LanguageNumber(), kLanguageJapanese);
  EXPECT_EQ(Find("btnExcute")->GetText(), QString::fromUtf8("実行"));
  EXPECT_TRUE(MainEnabled());
  Notify("menu_Language");
  page = Opened<Mivolanguage>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(In<CComboUI>(page, "LanguageSel")->GetCurSel(), 0);  // whatever the language
  ClickIn(page, "closebtn");
  EXPECT_EQ(Opened<Mivolanguage>(), nullptr);
}

// The folder browser is Qt's own dialog and speaks the window's language:
// English first, then Japanese and Chinese as the language menu picks them.
TEST_F(DialogsGui, FolderBrowserSpeaksTheLanguageThatTheMenuChooses) {
  // The browser opens on the desktop: a few folders to show.
  for (const char* name : {"network", "plans", "process"}) fs::create_directories(root_ / "home/Desktop" / name);
  Open();
  palisk::SetServices(nullptr);  // the real dialogs
  struct Labels {
    QString look_in, cancel;
  };
  std::map<std::string, Labels> seen;
  std::string tag = "en";
  int shown_for = 0;
  // Answers the browser from its own loop: once its folder view has been
  // filled (or after a while), a screenshot, its labels, then Cancel.
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    auto* view = dialog->findChild<QAbstractItemView*>("listView");
    if (++shown_for < 100 && (view == nullptr || view->model()->rowCount(view->rootIndex()) == 0)) return;
    shown_for = 0;
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    auto* look_in = dialog->findChild<QLabel*>("lookInLabel");
    ASSERT_TRUE(buttons != nullptr && look_in != nullptr);
    seen[tag] = {look_in->text(), buttons->button(QDialogButtonBox::Cancel)->text()};
    EXPECT_TRUE(dialog->grab().save(
        QString::fromStdString((ScreenshotFolder() / ("dialog-folder-browser-" + tag + ".png")).string())));
    QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
  });
  user.start(20);
  Click("btnAddFolder");
  for (const auto& [entry, language] : {std::pair{2, "jp"}, std::pair{0, "cn"}}) {
    Notify("menu_Language");
    auto* page = Opened<Mivolanguage>();
    ASSERT_NE(page, nullptr);
    In<CComboUI>(page, "LanguageSel")->SelectItem(entry);
    ClickIn(page, "savebtn");
    ASSERT_TRUE(WaitFor([&] { return Opened<Mivolanguage>() == nullptr; }));
    tag = language;
    Click("btnAddFolder");
  }
  user.stop();
  palisk::SetServices(&services_);

  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen["en"].look_in, "Look in:");
  EXPECT_EQ(seen["en"].cancel, "Cancel");
  // Translated: neither English nor the other language, and in the
  // language's own script.
  const QRegularExpression han("\\p{Han}|\\p{Hiragana}|\\p{Katakana}");
  for (const char* language : {"jp", "cn"}) {
    for (const QString& text : {seen[language].look_in, seen[language].cancel}) {
      EXPECT_TRUE(text.contains(han)) << language << ": " << text.toStdString();
    }
  }
  EXPECT_NE(seen["jp"].look_in, seen["cn"].look_in);
  EXPECT_TRUE(seen["jp"].cancel.contains(QRegularExpression("\\p{Katakana}"))) << seen["jp"].cancel.toStdString();
}

TEST_F(DialogsGui, AboutAndPasswordPrompt) {
  Open();
  Notify("menu_About");
  auto* about = Opened<MivoAboutDialog>();
  ASSERT_NE(about, nullptr);
  const QString text = In(about, "view_richedit")->GetText();
  QString expected;
  for (int id : {293, 294, 295, 297, 296, 298, 299}) expected += LangString(id);
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(text.contains("Visio"));
  ClickIn(about, "closebtn");
  EXPECT_EQ(Opened<MivoAboutDialog>(), nullptr);

  Add(Drawing("a.vsd"));
  List()->SelectItem(0);
  Notify("menu_Decrypt");  // an unencrypted drawing needs no password
  EXPECT_EQ(Boxes(), QStringList{"Notice: The files do not need to decrypt"});
  EXPECT_EQ(Opened<PWPage>(), nullptr);
  const_cast<std::vector<FileItem>&>(window_->Files())[0].encryption = "Encrypted";
  Notify("menu_Decrypt");
  auto* prompt = Opened<PWPage>();
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(MainEnabled());  // the prompt leaves the main window live
  ClickIn(prompt, "OK");       // no effect
  EXPECT_EQ(Opened<PWPage>(), prompt);
  ClickIn(prompt, "Cancel");
  EXPECT_EQ(Opened<PWPage>(), nullptr);
}

TEST_F(DialogsGui, FileInformationDecodesTheFieldsItAsksFor) {
  Open();
  const std::string drawing = Drawing("info/a.vsd");
  Add(drawing);
  Add(Drawing("info/empty.vsd"));
  List()->SelectItem(0);
  extraction_.properties = {{"title", "設計図 第二版"}, {"subject", "Subject"}, {"author", "Author"},
                            {"keywords", "k1; k2"},      {"comment", "注释"},    {"manager", "M"},
                            {"company", "C"},            {"category", "Cat"}};
  Notify("menu_FileInfo");
  auto* page = Opened<DocinfoPage>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(In(page, "TITLE")->GetText(), QString::fromUtf8("設計図 第二版"));
  EXPECT_EQ(In(page, "COMMENT")->GetText(), QString::fromUtf8("注释"));
  EXPECT_EQ(In(page, "KEYWORD")->GetText(), "k1; k2");
  EXPECT_EQ(In(page, "CATEGORY")->GetText(), "Cat");
  const ExtractOptionsV4 asked = extraction_.PropertyOptions();
  EXPECT_STREQ(asked.charset, "UTF-8");
  EXPECT_STREQ(asked.language, "Simplified Chinese");
  EXPECT_EQ(asked.big_endian, 1);
  EXPECT_EQ(asked.flags_a, 8u);
  EXPECT_EQ(asked.length_limit, 0);
  ClickIn(page, "btnOK");
  EXPECT_EQ(Opened<DocinfoPage>(), nullptr);

  extraction_.properties.clear();  // a drawing without properties
  List()->SelectItem(1);
  Notify("menu_FileInfo");
  page = Opened<DocinfoPage>();
  ASSERT_NE(page, nullptr);
  for (const char* label : {"TITLE", "SUBJECT", "AUTHOR", "MANAGER", "COMPANY", "CATEGORY", "KEYWORD", "COMMENT"})
    EXPECT_TRUE(In(page, label)->GetText().isEmpty()) << label;
  ClickIn(page, "btnclose");

  const_cast<std::vector<FileItem>&>(window_->Files())[1].encryption = "Encrypted";
  Notify("menu_FileInfo");
  EXPECT_EQ(Opened<DocinfoPage>(), nullptr);
  EXPECT_EQ(Boxes(), QStringList{"Notice: Must first decrypt the file in order to do this!"});
}

TEST_F(DialogsGui, CaptionBandDragsOverLabelsNotOverButtons) {
  Open();
  Notify("menu_About");
  auto* about = Opened<MivoAboutDialog>();
  ASSERT_NE(about, nullptr);
  QCoreApplication::processEvents();
  auto hit = [&](const char* name) {
    CControlUI* control = In(about, name);
    QWidget* widget = control->GetWidget();
    const QPoint global = widget->mapToGlobal(QPoint(widget->width() / 2, widget->height() / 2));
    return about->SendMessage(WM_NCHITTEST, 0, MakeLParam(global.x(), global.y()));
  };
  EXPECT_EQ(hit("lblAboutTitle"), HTCAPTION);
  EXPECT_EQ(hit("closebtn"), HTCLIENT);
  EXPECT_EQ(hit("view_richedit"), HTCLIENT);  // below the band
}

TEST_F(DialogsGui, Screenshots) {
  const fs::path folder = ScreenshotFolder();
  auto save = [&](QWidget* widget, const std::string& name) {
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget->grab().save(QString::fromStdString((folder / (name + ".png")).string()))) << name;
  };
  const std::pair<int, const char*> languages[] = {
      {kLanguageEnglish, "en"}, {kLanguageJapanese, "jp"}, {kLanguageChinese, "cn"}};
  extraction_.properties = {{"title", "Floor plan 2F"}, {"author", "Facilities"}, {"subject", "Office layout"},
                            {"keywords", "plan, office"}, {"company", "—"},      {"comment", "Second revision"}};
  for (const auto& [number, tag] : languages) {
    const std::string suffix = std::string("-") + tag;
    UseLanguage(number);
    Open();
    Add(Drawing("Floor plan 2F.vsd"));
    Add(Drawing("Rack layout.vsd"));
    List()->SelectItem(0);

    auto shoot = [&](CWindowWnd* dialog, const std::string& name) {
      ASSERT_NE(dialog, nullptr);
      save(dialog->GetHWND(), name + suffix);
      dialog->DestroyWindow();
      EnableWindow(window_->GetHWND(), true);
    };
    shoot(OpenDialog<MivoAboutDialog>(window_.get()), "dialog-about");
    shoot(OpenDialog<Mivolanguage>(window_.get()), "dialog-language");
    shoot(OpenDialog<DetailPage>(window_.get()), "dialog-detail-settings");
    auto* details = OpenDialog<OutDetailPage>(window_.get());
    In<COptionUI>(details, "OpUP")->Selected(true);
    shoot(details, "dialog-output-details");
    shoot(OpenDialog<PWPage>(window_.get()), "dialog-password");
    shoot(OpenDialog<DocinfoPage>(window_.get(), Drawing("Floor plan 2F.vsd")), "dialog-file-info");

    auto* list_menu = new CMivoListMenuWnd(window_.get());
    list_menu->Init(List(), POINT{window_->GetHWND()->x() + 120, window_->GetHWND()->y() + 110});
    shoot(list_menu, "menu-list");
    auto* sys_menu = new CMivoSysMenuWnd(window_.get());
    sys_menu->Init(Find("menubtn"), POINT{window_->GetHWND()->x() + 500, window_->GetHWND()->y() + 28});
    shoot(sys_menu, "menu-system");

    // An engine message as the program shows it.
    std::unique_ptr<QMessageBox> box =
        MakeMessageBox(nullptr, LangString(EngineMessageId(FileLengthOver)), LangString(190), MB_OK);
    box->show();
    save(box.get(), "message-engine" + suffix);
    box->hide();
    window_.reset();
  }
}

}  // namespace
}  // namespace shapeglean::testing
