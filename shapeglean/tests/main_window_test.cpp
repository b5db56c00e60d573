// The main window with a fake extraction interface and scripted dialogs:
// adding by dialog, folder and drop, the detection filter, sorting, moving
// and removing, the busy state, the settings it reads and writes, the
// output-folder choice, the language switch and the screenshots.
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include "gui_fixture.h"
#include "win32/ini_file.h"
#include "win32/single_instance.h"

namespace shapeglean::testing {
namespace {

using namespace palisk;
using testsupport::WriteFile;

// Detection by file name: "*.vsd" is "Visio 2003/2007" unless `answers`
// says otherwise; anything else is not supported. A closed gate holds
// every detection until it opens.
class FakeExtraction : public ExtractionInterface {
 public:
  // One scripted detection outcome: the return code, the text copied into FormatInfo::name, and
  // the state. Detect prefers an entry here over its rule by extension.
  struct Answer {
    int32_t result;
    const char* name;
    int32_t state;
  };
  // Keyed by the bare file name taken from the source path, so two drawings with the same name in
  // different folders share one answer.
  std::map<std::string, Answer> answers;  // by file name

  // Blocks at the gate first, then chooses an answer. An entry in `answers` wins; otherwise a name
  // longer than four characters ending in ".vsd" (case-sensitive) gets {0, "Visio 2003/2007", 0};
  // anything else gets NotSuppoted with an empty name. For example, "a.vsd" is listable, while
  // "notes.txt", "x.VSD" and a bare ".vsd" are not supported.
  int32_t Detect(const std::string& source, FormatInfo* info) override {
    {
      // waiting_ is raised and lowered under the same lock as the wait, so Waiting() counts
      // exactly the detections parked at a closed gate. The predicate form re-checks open_ after
      // every wake-up.
      std::unique_lock<std::mutex> lock(guard_);
      ++waiting_;
      opened_.wait(lock, [&] { return open_; });
      --waiting_;
    }
    std::string name = fs::path(source).filename().string();
    Answer answer{NotSuppoted, "", 0};
    if (auto it = answers.find(name); it != answers.end()) answer = it->second;
    else if (name.size() > 4 && name.substr(name.size() - 4) == ".vsd") answer = {0, "Visio 2003/2007", 0};
    // snprintf cuts a name longer than the buffer and always terminates it.
    std::snprintf(info->name, sizeof info->name, "%s", answer.name);
    info->state = answer.state;
    return answer.result;
  }
  // Conversion and properties are never scripted here: these tests exercise listing only, so any
  // attempt to convert is refused.
  int32_t GetText(const std::string&, const std::string&, ExtractOptionsV4*, ExtractErrorCallback) override {
    return NotSuppoted;
  }
  int32_t GetProperty(const std::string&, ExtractOptionsV4*, DocPropertyRecord*) override { return NotSuppoted; }

  // Only flips the flag. Detections already past the gate are unaffected; later ones park until
  // Open().
  void Close() {
    std::lock_guard<std::mutex> lock(guard_);
    open_ = false;
  }
  // The flag is set under the lock so that a waiter cannot check the predicate and then sleep
  // through the change. The notification goes out after unlocking and wakes every parked
  // detection.
  void Open() {
    {
      std::lock_guard<std::mutex> lock(guard_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // The number of detections currently parked at the gate. Tests poll it to learn that a
  // background walk has reached Detect.
  int Waiting() {
    std::lock_guard<std::mutex> lock(guard_);
    return waiting_;
  }

 private:
  std::mutex guard_;
  std::condition_variable opened_;
  // Open by default, so tests that never call Close() detect at once.
  bool open_ = true;
  int waiting_ = 0;
};

// The shared fixture with detection by file name and its gate.
class MainWindowGui : public GuiFixture {
 protected:
  // The base SetUp installs the fixture's ScriptedExtraction. Replacing it here routes every
  // detection in these tests through the gate and the name rules.
  void SetUp() override {
    GuiFixture::SetUp();
    SetExtraction(&detection_);
  }
  // The gate is opened before the base fixture destroys the window and unhooks the extraction, so
  // no detection is left parked on a closed gate.
  void TearDown() override {
    detection_.Open();
    GuiFixture::TearDown();
  }

  // Activates the header item as a click would, sorting by that column.
  void Header(const char* name) { Find<CListHeaderItemUI>(name)->Activate(); }
  // Pumps events until the window stops reporting busy. Fails the test after WaitFor's default 10
  // s.
  void Idle() { ASSERT_TRUE(WaitFor([&] { return !window_->IsBusy(); })); }
  // File names in the window's vector order, which the list mirrors row for row.
  QStringList Names() {
    QStringList names;
    for (const FileItem& f : window_->Files()) names << f.name;
    return names;
  }

  // Active from SetUp onward in place of the fixture's own ScriptedExtraction.
  FakeExtraction detection_;  // in place of the fixture's extraction
};

// Four clicks against three scripted answers: a new drawing, the same drawing again, a text file,
// and then an empty queue, which acts as cancel.
TEST_F(MainWindowGui, AddsByFileDialog) {
  Open();
  std::string drawing = Drawing("one/a.vsd");
  services_.open_file_answers = {QString::fromStdString(drawing), QString::fromStdString(drawing),
                                 QString::fromStdString(Drawing("one/notes.txt"))};
  Click("btnAddFile");
  Click("btnAddFile");  // the same file again: one row
  Click("btnAddFile");  // refused by detection
  Click("btnAddFile");  // cancelled
  ASSERT_EQ(window_->Files().size(), 1u);
  const FileItem& item = window_->Files()[0];
  EXPECT_EQ(item.name, "a.vsd");
  // The folder is kept with a trailing slash, separate from the name. Folder plus name rebuilds
  // the full path.
  EXPECT_EQ(item.folder, QString::fromStdString((root_ / "data/one").string() + "/"));
  EXPECT_EQ(item.encryption, "Unencrypted");
  EXPECT_EQ(item.status, "Waiting conversion");
  EXPECT_EQ(List()->GetCount(), 1);
  EXPECT_EQ(List()->CellText(0, 2), "Waiting conversion");
  // Only the refused text file produces a box; the duplicate and the cancel are silent.
  EXPECT_EQ(Boxes(), QStringList{"Wrong: Invalid folder! Only No Encryption Visio file can be accepted."});
  EXPECT_EQ(services_.last_filters.size(), 2u);
}

// Each folder pick detects in the background, so Idle() waits before the next pick reads its
// answer.
TEST_F(MainWindowGui, AddsByFolder) {
  Open();
  Drawing("mixed/draw.vsd");
  Drawing("mixed/DRAW.vsd");  // another case: another file, another row
  Drawing("mixed/other.txt");
  // FakeExtraction would accept this directory by its name. Its absence from the list shows that a
  // folder walk takes regular files only.
  fs::create_directories(root_ / "data/mixed/folder.vsd");  // files only
  Drawing("refused/x.vsd");
  Drawing("refused/y.vsd");
  // x.vsd is refused by its format name and y.vsd by its nonzero state, as in the detection filter
  // test below.
  detection_.answers["x.vsd"] = {0, "Visio 2010", 0};
  detection_.answers["y.vsd"] = {0, "Visio 2003/2007", 1};
  fs::create_directories(root_ / "data/empty");
  services_.folder_answers = {QString::fromStdString((root_ / "data/mixed").string()),
                              QString::fromStdString((root_ / "data/refused").string()),
                              QString::fromStdString((root_ / "data/empty").string()),
                              QString::fromStdString((root_ / "data/mixed").string())};
  for (int i = 0; i < 4; ++i) {
    Click("btnAddFolder");
    Idle();
  }
  // The fourth pick repeats the mixed folder. It adds nothing, and the box check below shows it
  // raises no message either.
  EXPECT_EQ(Names(), QStringList({"DRAW.vsd", "draw.vsd"}));
  EXPECT_EQ(services_.last_browse_title, "Add folder:");
  // Only the empty folder speaks; refused drawings are skipped silently.
  EXPECT_EQ(Boxes(), QStringList{
                         "Notice: This folder does not match the format of the file or the file already exists!"});
}

// One drop mixes a folder, a single drawing, a text file and the same drawing twice. The folder's
// drawings are listed in place of the folder, and the repeated drawing gets one row.
TEST_F(MainWindowGui, AddsByDrop) {
  Open();
  Drawing("dropped/f1.vsd");
  Drawing("dropped/f2.vsd");
  std::string single = Drawing("single.vsd");
  std::string text = Drawing("readme.txt");
  // DropFiles reports whether the window took the drop; the busy test sees it refuse.
  ASSERT_TRUE(DropFiles(window_->GetHWND(), {(root_ / "data/dropped").string(), single, text, single}));
  Idle();
  EXPECT_EQ(Names(), QStringList({"f1.vsd", "f2.vsd", "single.vsd"}));
  EXPECT_EQ(Boxes(), QStringList{"Wrong: Invalid folder! Only No Encryption Visio file can be accepted."});
  // Accepted, but the drawing is listed already, so no row is added.
  ASSERT_TRUE(DropFiles(window_->GetHWND(), {single}));  // listed already
  Idle();
  EXPECT_EQ(window_->Files().size(), 3u);

  // Paths longer than any fixed buffer stay whole.
  std::string deep;
  // Twelve segments of 33 or 34 characters add about 400 characters before the root and the file
  // name.
  for (int i = 0; i < 12; ++i) deep += "folder-with-a-rather-long-name-" + std::to_string(i) + "/";
  std::string long_drawing = Drawing(deep + "drawing with a long name.vsd");
  ASSERT_GT(long_drawing.size(), 400u);
  ASSERT_TRUE(DropFiles(window_->GetHWND(), {long_drawing}));
  Idle();
  ASSERT_EQ(window_->Files().size(), 4u);
  // Folder plus name of the new row must equal the created path exactly, with nothing cut.
  EXPECT_EQ((window_->Files()[3].folder + window_->Files()[3].name).toStdString(), long_drawing);
  // Dropping stays enabled once adding has finished.
  EXPECT_TRUE(DragAcceptsFiles(window_->GetHWND()));
}

// A file is listable only when the result is 0, the state is 0 and the name is exactly one of four
// strings. Each refused case changes one of the three from a listed case: the wrong version, lower
// case "visio", result 2002, state 1, or an empty name.
TEST(DetectionFilter, OnlyTheFourVisioNamesWithStateZero) {
  struct Case {
    int32_t result;
    const char* name;
    int32_t state;
    bool listed;
  } cases[] = {{0, "Visio 4.0", 0, true},        {0, "Visio 5.0", 0, true},       {0, "Visio 2000/2002", 0, true},
               {0, "Visio 2003/2007", 0, true},  {0, "Visio 2010", 0, false},     {0, "visio 5.0", 0, false},
               {2002, "Visio 5.0", 0, false},    {0, "Visio 5.0", 1, false},      {0, "", 0, false}};
  for (const Case& c : cases) {
    FormatInfo info{};
    std::snprintf(info.name, sizeof info.name, "%s", c.name);
    info.state = c.state;
    EXPECT_EQ(IsListableVisio(c.result, info), c.listed) << c.name << " " << c.result << " " << c.state;
  }
  // Every byte is 'V', so the name has no terminator. With the state reset to 0, only the name can
  // refuse this record, and it must.
  FormatInfo unterminated;
  std::memset(&unterminated, 'V', sizeof unterminated);
  unterminated.state = 0;
  EXPECT_FALSE(IsListableVisio(0, unterminated));
}

// Names compare without regard to case, so B.vsd (folder a/) and b.vsd (folder b/) tie and the
// folder decides, a/ first in both directions. The first click sorts descending: B, b, a. The
// second sorts ascending: a, B, b.
TEST_F(MainWindowGui, HeadersSortFirstDescending) {
  Open();
  for (const char* name : {"b/b.vsd", "a/B.vsd", "c/a.vsd"}) {
    Add(Drawing(name));
  }
  Header("hbtnFilename");
  EXPECT_EQ(Names(), QStringList({"B.vsd", "b.vsd", "a.vsd"}));  // descending; ties by folder a/ before b/
  EXPECT_EQ(List()->CellText(0, 0), "B.vsd");                     // the list shows the vector's order
  Header("hbtnFilename");
  EXPECT_EQ(Names(), QStringList({"a.vsd", "B.vsd", "b.vsd"}));
  // A new column starts descending again, so folders c/, b/, a/ give a, b, B.
  Header("hbtnFilePath");
  EXPECT_EQ(Names(), QStringList({"a.vsd", "b.vsd", "B.vsd"}));  // folders c/, b/, a/
  // Each header is clicked once. All states and encryptions are equal, so the order falls back to
  // name, then folder.
  Header("hbtnState");
  Header("hbtnEncrypted");
  EXPECT_EQ(Names(), QStringList({"a.vsd", "B.vsd", "b.vsd"}));  // equal states: by name, then folder
}

// The line between two column headers is a grip: dragging it resizes
// the column on its left (down to the narrowest column, the last column
// giving way and then the list scrolling sideways) and never sorts; a
// click on a header sorts.
TEST_F(MainWindowGui, HeaderDividersResizeAndClicksSort) {
  Open();
  const QString long_name = "Ground floor plan with every rack, desk and cable tray of the east wing.vsd";
  for (const std::string& name : {"a/" + long_name.toStdString(), std::string("b/Rack.vsd")}) Add(Drawing(name));
  QTreeView* view = List()->View();
  auto* name_header = Find<CListHeaderItemUI>("hbtnFilename");
  // The bar is the widget holding the header items. The grip is whatever child sits on the pixel
  // just right of the name header.
  QWidget* bar = name_header->GetWidget()->parentWidget();
  // A press on the line right of the name header, moved by `dx`, released.
  auto drag = [&](int dx) {
    const int edge = name_header->GetWidget()->geometry().right() + 1;
    const QPoint from(edge, bar->height() / 2), to(edge + dx, bar->height() / 2);
    QWidget* grip = bar->childAt(from);
    ASSERT_NE(grip, nullptr);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent event(type, grip->mapFrom(bar, at), bar->mapToGlobal(at), button, held, Qt::NoModifier);
      QApplication::sendEvent(grip, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPoint(dx / 2, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
  };
  // Captured before any drag, to prove that resizing never reorders rows.
  const QStringList order = Names();
  const int start = view->columnWidth(0);
  struct Case {
    int dx;
    int want;  // the name column's width after the drag
  } cases[] = {{150, start + 150}, {-40, start + 110}, {-1000, CListHeaderItemUI::kMinWidth}, {300, 348}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    drag(c.dx);
    // The width must agree in three places: the view's column, the header item's stored width and
    // its widget.
    EXPECT_EQ(view->columnWidth(0), c.want);
    EXPECT_EQ(name_header->GetWidth(), c.want);
    EXPECT_EQ(name_header->GetWidget()->width(), c.want);
    // The other headers stay over their columns.
    for (int column = 1; column < List()->GetHeaderCount(); ++column)
      EXPECT_EQ(List()->GetHeaderAt(column)->GetWidget()->x(), view->header()->sectionViewportPosition(column))
          << column;
    EXPECT_EQ(Names(), order);  // not sorted
  }
  drag(600);  // wide enough for the long name: the list scrolls sideways
  // The focus-frame margin plus one pixel on each side. The long name must fit within the column
  // inside these margins.
  const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
  EXPECT_GE(view->columnWidth(0) - margins, view->fontMetrics().horizontalAdvance(long_name));
  EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
  // Scrolled fully right, the last header must still follow its section, so the headers scroll
  // with the list.
  view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
  QCoreApplication::processEvents();
  const int last = List()->GetHeaderCount() - 1;
  EXPECT_EQ(List()->GetHeaderAt(last)->GetWidget()->x(), view->header()->sectionViewportPosition(last));

  // A plain click at the header's centre sorts, unlike the drags above.
  QTest::mouseClick(name_header->GetWidget(), Qt::LeftButton, {}, name_header->GetWidget()->rect().center());
  EXPECT_NE(Names(), order);  // a click sorts
}

TEST_F(MainWindowGui, MovesRemovesAndKeysAtTheEnds) {
  Open();
  QTreeView* view = List()->View();
  // The Delete key and the remove button on an empty list must do nothing and must not fail.
  QTest::keyClick(view, Qt::Key_Delete);  // empty list: nothing
  Click("btnRemoveSel");
  for (const char* name : {"1.vsd", "2.vsd", "3.vsd"}) {
    Add(Drawing(name));
  }
  List()->SelectItem(0);
  Click("btnUp");  // first row: nothing
  EXPECT_EQ(Names(), QStringList({"1.vsd", "2.vsd", "3.vsd"}));
  // The selection follows the moved row, from index 0 to index 1.
  Click("btnDown");
  EXPECT_EQ(Names(), QStringList({"2.vsd", "1.vsd", "3.vsd"}));
  EXPECT_EQ(List()->GetCurSel(), 1);
  EXPECT_EQ(List()->CellText(1, 0), "1.vsd");
  // The context-menu command moves like btnDown, taking 1.vsd to the last row.
  window_->Manager().SendNotify(List(), "menu_Down");
  EXPECT_EQ(Names(), QStringList({"2.vsd", "3.vsd", "1.vsd"}));
  Click("btnDown");  // last row: nothing
  EXPECT_EQ(Names(), QStringList({"2.vsd", "3.vsd", "1.vsd"}));
  // From the last row, Up selects row 1 (3.vsd), which Delete then removes.
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(List()->GetCurSel(), 1);
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(Names(), QStringList({"2.vsd", "1.vsd"}));
  // Two Downs on a two-row list stop at the last row.
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(List()->GetCurSel(), 1);
  window_->Manager().SendNotify(List(), "menu_DeleteAll");
  EXPECT_TRUE(window_->Files().empty());
  EXPECT_EQ(List()->GetCount(), 0);
}

// A folder's worth of drawings handed over twice, names differing in case
// among them: each exact path is listed once, in the order first given
// (each addition walked the whole list before, quadratic in its length);
// a file removed from the list is taken again.
TEST_F(MainWindowGui, ManyFilesListedOnceEach) {
  // Items are added directly, without detection. Round two repeats every path but upper-cases odd
  // i, so even i are duplicates and are dropped, while odd i are new: 30000 + 15000 rows.
  Open();
  constexpr int kFiles = 30000;
  auto item = [](int i, bool upper) {
    FileItem f;
    f.folder = QString("/data/%1/").arg(i % 7);
    f.name = QString(upper ? "D%1.VSD" : "d%1.vsd").arg(i);
    return f;
  };
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kFiles; ++i) window_->AddFileItem(item(i, round == 1 && i % 2 == 1));
  ASSERT_EQ(window_->Files().size(), size_t{kFiles + kFiles / 2});
  EXPECT_EQ(window_->Files()[kFiles - 1].name, "d29999.vsd");
  // Index 30000 is the first row of round two: i = 1, upper case.
  EXPECT_EQ(window_->Files()[kFiles].name, "D1.VSD");
  EXPECT_EQ(List()->GetCount(), kFiles + kFiles / 2);
  // Row 0 is d0.vsd. Removing it frees its path, so re-adding d0 appends it at the end while d1
  // stays refused. The count returns to 45000.
  List()->SelectItem(0);
  Click("btnRemoveSel");
  window_->AddFileItem(item(1, false));  // listed still
  window_->AddFileItem(item(0, false));  // removed: listed again, at the end
  ASSERT_EQ(window_->Files().size(), size_t{kFiles + kFiles / 2});
  EXPECT_EQ(window_->Files().back().name, "d0.vsd");
  // After deleting all, no path is remembered, so d5 is listed alone.
  window_->Manager().SendNotify(List(), "menu_DeleteAll");
  window_->AddFileItem(item(5, false));
  EXPECT_EQ(Names(), QStringList{"d5.vsd"});
}

// first.vsd is added with the gate open. Then the gate closes, and the dropped folder's walk parks
// in Detect. Waiting() == 1 proves the window is mid-add.
TEST_F(MainWindowGui, BusyWhileAddingRefusesListChangesAndClose) {
  Open();
  Add(Drawing("first.vsd"));
  Drawing("folder/x.vsd");
  detection_.Close();
  ASSERT_TRUE(DropFiles(window_->GetHWND(), {(root_ / "data/folder").string()}));
  ASSERT_TRUE(WaitFor([&] { return detection_.Waiting() == 1; }));
  EXPECT_TRUE(window_->IsBusy());

  // While busy, the window refuses or ignores all of these: a drop, the Delete key, delete-all,
  // the language menu, the rebuild message, header sorting and a close request.
  EXPECT_FALSE(DropFiles(window_->GetHWND(), {Drawing("second.vsd")}));  // drops refused
  List()->SelectItem(0);
  QTest::keyClick(List()->View(), Qt::Key_Delete);
  window_->Manager().SendNotify(List(), "menu_DeleteAll");
  window_->Manager().SendNotify(List(), "menu_Language");
  window_->PostMessage(kMsgRebuild);
  Header("hbtnFilename");
  window_->GetHWND()->close();
  QCoreApplication::processEvents();
  // The close request is refused, so the window still exists.
  EXPECT_NE(window_->GetHWND(), nullptr);  // still open
  EXPECT_EQ(Names(), QStringList{"first.vsd"});
  EXPECT_FALSE(Find("btnAddFile")->IsMouseEnabled());
  EXPECT_FALSE(Find("closebtn")->IsEnabled());
  EXPECT_FALSE(Find("btnExcute")->IsMouseEnabled());

  // Opening the gate lets x.vsd through. Afterwards the controls are live again, drops are
  // accepted, and a close now destroys the window.
  detection_.Open();
  Idle();
  EXPECT_EQ(Names(), QStringList({"first.vsd", "x.vsd"}));
  EXPECT_TRUE(Find("btnAddFile")->IsMouseEnabled());
  EXPECT_TRUE(Find("filelist")->IsMouseEnabled());
  EXPECT_TRUE(Find("closebtn")->IsEnabled());
  EXPECT_TRUE(Find("btnExcute")->IsMouseEnabled());
  EXPECT_TRUE(DragAcceptsFiles(window_->GetHWND()));
  window_->GetHWND()->close();
  EXPECT_EQ(window_->GetHWND(), nullptr);
}

TEST_F(MainWindowGui, SettingsMissingFileAndBounds) {
  // Reading a missing file must not create it.
  Open();  // no setting.ini: language 3, encoding 4, no byte order
  EXPECT_EQ(Find<CComboUI>("ComboUI2")->GetCurSel(), 3);
  EXPECT_EQ(Find<CComboUI>("ComboUI1")->GetCurSel(), 4);
  EXPECT_EQ(Find<CComboUI>("ComboUI1")->GetItemText(4), "Shift_JIS");
  EXPECT_FALSE(Find<COptionUI>("OptionBig")->IsSelected());
  EXPECT_FALSE(Find<COptionUI>("OptionBig")->IsMouseEnabled());
  EXPECT_FALSE(fs::exists(Settings()));  // reading writes nothing
  // The window is destroyed before each rewrite, so every Open() reads the file anew.
  window_.reset();

  struct Case {
    const char* group;
    const char* lang;
    int want_group, want_lang;
  } cases[] = {{"9", "6", 0, 0}, {"-1", "-1", 0, 0}, {"1", "1", 1, 1}, {"8", "3", 8, 3}};
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(Settings(), std::string("[Setting]\npGroupName=") + c.group + "\npDefLangName=" + c.lang +
                                          "\n"));
    Open();
    EXPECT_EQ(Find<CComboUI>("ComboUI2")->GetCurSel(), c.want_lang) << c.group << "/" << c.lang;
    // An index past the list's entries leaves the first selected.
    int count = Find<CComboUI>("ComboUI1")->GetCount();
    EXPECT_EQ(Find<CComboUI>("ComboUI1")->GetCurSel(), c.want_group < count ? c.want_group : 0);
    window_.reset();
  }
}

TEST_F(MainWindowGui, ByteOrderRuleAndWrites) {
  // Both byte-order keys missing: big-endian counts as chosen.
  ASSERT_TRUE(WriteFile(Settings(), "[Setting]\npGroupName=0\npDefLangName=0\n[MoreSet]\nAddTime=true\n"));
  Open();
  auto* big = Find<COptionUI>("OptionBig");
  auto* little = Find<COptionUI>("OptionLittle");
  EXPECT_TRUE(big->IsSelected());
  EXPECT_FALSE(little->IsSelected());
  EXPECT_TRUE(big->IsMouseEnabled());
  EXPECT_FALSE(Find<COptionUI>("opAddTimeToEnd")->IsSelected());  // "true" is not "True"

  // Choosing little-endian writes both keys at once: "True" and "False".
  little->Selected(true);
  EXPECT_FALSE(big->IsSelected());
  EXPECT_EQ(win32::IniReadString(Settings(), "Setting", "LittleEndian", ""), "True");
  EXPECT_EQ(win32::IniReadString(Settings(), "Setting", "BigEndian", ""), "False");

  auto* encoding = Find<CComboUI>("ComboUI1");
  // An encoding without byte order clears and disables both options. The stored choice survives
  // and returns with UTF-16.
  encoding->SelectItem(2);  // UTF-8: no byte order
  EXPECT_FALSE(big->IsSelected());
  EXPECT_FALSE(little->IsSelected());
  EXPECT_FALSE(little->IsMouseEnabled());
  EXPECT_EQ(win32::IniReadString(Settings(), "Setting", "LittleEndian", ""), "True");  // deselecting writes nothing
  encoding->SelectItem(3);  // UTF-16: live again with the stored choice
  EXPECT_TRUE(little->IsSelected());
  EXPECT_TRUE(little->IsMouseEnabled());

  Find<COptionUI>("opAddTimeToEnd")->Selected(true);
  EXPECT_EQ(win32::IniReadString(Settings(), "MoreSet", "AddTime", ""), "True");
  // Switching language rebuilds the encoding list to two entries with the first selected. That
  // encoding has no byte order.
  Find<CComboUI>("ComboUI2")->SelectItem(1);
  EXPECT_EQ(encoding->GetCount(), 2);
  EXPECT_EQ(encoding->GetCurSel(), 0);
  EXPECT_FALSE(big->IsMouseEnabled());

  // Closing writes the encoding index, the language index and the output path before the window
  // goes.
  Click("closebtn");
  QCoreApplication::processEvents();
  EXPECT_EQ(window_->GetHWND(), nullptr);
  EXPECT_EQ(win32::IniReadString(Settings(), "Setting", "pGroupName", ""), "0");
  EXPECT_EQ(win32::IniReadString(Settings(), "Setting", "pDefLangName", ""), "1");
  EXPECT_EQ(win32::IniReadString(Settings(), "MainWnd", "FileOutPutPath", ""),
            services_.desktop.toStdString() + "/");
  window_.reset();

  // The next start finds the choices again.
  Open();
  EXPECT_EQ(Find<CComboUI>("ComboUI2")->GetCurSel(), 1);
  EXPECT_TRUE(Find<COptionUI>("opAddTimeToEnd")->IsSelected());
}

TEST_F(MainWindowGui, OutputFolderChoice) {
  // The desktop is index 1. Its path is shown with a trailing slash in a read-only edit.
  Open();  // no OutPutSet.ini: the desktop
  auto* folders = Find<CComboUI>("cmbFolderSet");
  auto* edit = Find<CEditUI>("edOutPath");
  EXPECT_EQ(folders->GetCurSel(), 1);
  EXPECT_EQ(edit->GetText(), services_.desktop + "/");
  EXPECT_TRUE(edit->IsReadOnly());
  // "The same folder" turns on the add-time option and disables browsing.
  folders->SelectItem(0);
  EXPECT_EQ(edit->GetText(), "The same folder");
  EXPECT_TRUE(Find<COptionUI>("opAddTimeToEnd")->IsSelected());
  EXPECT_FALSE(Find("BtnOutPath")->IsEnabled());
  folders->SelectItem(3);
  EXPECT_EQ(edit->GetText(), "Specified folder");
  EXPECT_TRUE(Find("BtnOutPath")->IsEnabled());
  services_.folder_answers.push_back("/chosen/out");
  Click("BtnOutPath");
  EXPECT_EQ(edit->GetText(), "/chosen/out");
  window_.reset();

  // The stored path is the documents folder in upper case, yet it selects index 2, so the match
  // ignores case.
  ASSERT_TRUE(WriteFile(root_ / "cwd/OutPutSet.ini",
                        "[OutputPath]\nFilePath=" + services_.documents.toUpper().toStdString() + "/\n"));
  Open();
  EXPECT_EQ(Find<CComboUI>("cmbFolderSet")->GetCurSel(), 2);
  window_.reset();

  // Any other path selects index 3, shows the path as the combo's text, and shows the edit's
  // label.
  ASSERT_TRUE(WriteFile(root_ / "cwd/OutPutSet.ini", "[OutputPath]\nFilePath=/some/where/\n"));
  Open();
  EXPECT_EQ(Find<CComboUI>("cmbFolderSet")->GetCurSel(), 3);
  EXPECT_EQ(Find<CComboUI>("cmbFolderSet")->GetText(), "/some/where/");
  EXPECT_EQ(Find<CEditUI>("edOutPath")->GetText(), "Specified folder");
}

TEST_F(MainWindowGui, OpensDrawingsAndHelp) {
  Open();
  std::string drawing = Drawing("open/a.vsd");
  services_.open_file_answers.push_back(QString::fromStdString(drawing));
  Click("btnAddFile");
  // Activating a row opens its drawing, and Help opens the English document under the program
  // folder. Both go through the scripted services, in that order.
  window_->Manager().SendNotify(List()->GetItemAt(0), "itemactivate");
  window_->Manager().SendNotify(Find("menubtn"), "menu_Help");
  EXPECT_EQ(services_.Opened(), std::vector<QString>({QString::fromStdString(drawing),
                                                      QString::fromStdString((root_ / "prog").string()) +
                                                          "/doc/Shapeglean_en.doc"}));
  EXPECT_TRUE(Boxes().isEmpty());
  // Where nothing opens the help document, the user is told.
  services_.documents_open = false;
  window_->Manager().SendNotify(Find("menubtn"), "menu_Help");
  EXPECT_EQ(Boxes(), QStringList{"Wrong: File can't be open!"});
}

TEST_F(MainWindowGui, LanguageSwitchRebuildsFromAnotherArchive) {
  Open();
  Add(Drawing("a.vsd"));
  ASSERT_EQ(List()->GetCount(), 1);
  // This switches the strings and the skin archive. The window picks them up only when it handles
  // kMsgRebuild.
  UseLanguage(kLanguageJapanese);
  window_->PostMessage(kMsgRebuild);
  QCoreApplication::processEvents();
  // The rebuild empties both the list and the vector; later rows use the new language's status
  // text.
  EXPECT_EQ(List()->GetCount(), 0);
  EXPECT_TRUE(window_->Files().empty());
  EXPECT_EQ(Find("btnExcute")->GetText(), QString::fromUtf8("実行"));
  Add(Drawing("b.vsd"));
  ASSERT_EQ(List()->GetCount(), 1);
  EXPECT_EQ(List()->CellText(0, 2), QString::fromUtf8("変換待ち"));
}

TEST_F(MainWindowGui, SecondInstanceIsRefused) {
  win32::InstanceCheck check;
  // Holding the lock file makes wWinMain treat itself as a second instance. It returns -1 after
  // exactly one box.
  auto first = win32::SingleInstanceGuard::Acquire("Shapeglean.lock", &check);
  ASSERT_TRUE(first);
  // No window exists yet, so the message text follows the string language set here.
  SetStringLanguageId(kLangEnglish);  // before the window, the system's language speaks
  EXPECT_EQ(wWinMain(), -1);
  ASSERT_EQ(services_.Boxes().size(), 1u);
  EXPECT_EQ(services_.Boxes()[0].text, "Program has been running.");
}

TEST_F(MainWindowGui, Screenshots) {
  const fs::path folder = ScreenshotFolder();
  const std::pair<int, const char*> languages[] = {
      {kLanguageEnglish, "en"}, {kLanguageJapanese, "jp"}, {kLanguageChinese, "cn"}};
  // Each language gets a fresh window, three drawings and row 1 selected. The grab is saved as
  // main-<tag>.png in the screenshot folder.
  for (const auto& [number, tag] : languages) {
    UseLanguage(number);
    Open();
    for (const char* name : {"plans/Floor plan 2F.vsd", "network/Rack layout.vsd", "process/Order flow.vsd"}) {
      Add(Drawing(name));
    }
    List()->SelectItem(1);
    QCoreApplication::processEvents();
    QPixmap shot = window_->GetHWND()->grab();
    EXPECT_TRUE(shot.save(QString::fromStdString((folder / (std::string("main-") + tag + ".png")).string())));
    window_.reset();
  }
}

}  // namespace
}  // namespace shapeglean::testing
