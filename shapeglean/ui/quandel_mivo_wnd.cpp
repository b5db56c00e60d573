// The main window (see quandel_mivo_wnd.h).
#include "ui/quandel_mivo_wnd.h"

#include <QCoreApplication>
#include <QThread>

#include "app.h"
#include "ui/dialogs.h"
#include "ui/popup_menus.h"

namespace shapeglean {

using namespace palisk;

namespace {

// Loaded by BuildLayout at creation and again at each rebuild.
const char* const kLayout = "quandelmain+list.xml";

// The position in this array is the column index that SortByHeader passes to Sort and uses into
// sort_flags_.
const char* const kHeaders[4] = {"hbtnFilename", "hbtnFilePath", "hbtnEncrypted", "hbtnState"};

// Compares control names without regard to case.
bool Is(const CStdString& a, const char* b) { return a.CompareNoCase(QString::fromUtf8(b)) == 0; }

}  // namespace

// ---- layout callback ----

MivoExpiredSetFramUI::MivoExpiredSetFramUI(CPaintManagerUI* manager) {
  CDialogBuilder builder;
  // The frame builds its child from ExpSet.xml into the same manager; when that build fails, the
  // frame stays empty.
  if (CControlUI* child = builder.Create("ExpSet.xml", "", nullptr, manager)) Add(child);
}

// The only custom class is "ExpSet"; any other class name returns null.
CControlUI* CPageBuilderCallbackEx::CreateControl(const CStdString& class_name) {
  if (class_name == "ExpSet") return new MivoExpiredSetFramUI(manager_);
  return nullptr;
}

// ---- window ----

QuandelMivoWnd::QuandelMivoWnd() = default;

// Order matters. Owned menus and dialogs close first. StopRunAndWait may then pump events while
// the worker finishes. The adding threads are joined before the manager drops its controls.
QuandelMivoWnd::~QuandelMivoWnd() {
  CloseOwnedWindows();
  StopRunAndWait();
  // Every adding thread ends before the window does.
  adders_.JoinAll();
  pm_.RemoveNotifier(this);
  pm_.ReapObjects();
}

LRESULT QuandelMivoWnd::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  bool handled = true;
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      break;
    case WM_DESTROY:
      // handled stays false, so the paint manager and default handling still see the destroy after
      // the quit is posted.
      PostQuitMessage(0);
      handled = false;
      break;
    case WM_SIZE: {
      SIZE corner = pm_.GetRoundCorner();
      if (wparam != SIZE_MINIMIZED && (corner.cx != 0 || corner.cy != 0))
        Services().SetRoundRegion(GetHWND(), LowWord(lparam) + 1, HighWord(lparam) + 1, corner.cx, corner.cy);
      handled = false;
      break;
    }
    case WM_CLOSE:
      // Threads still use the list and the engine: closing waits for them.
      if (IsBusy()) break;
      handled = false;
      break;
    // Swallowed so the system frame is neither sized nor drawn; the layout draws its own caption
    // after OnCreate removes WS_CAPTION.
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
      break;
    case WM_NCHITTEST:
      result = OnNcHitTest(lparam);
      break;
    case WM_NCACTIVATE:
      // A minimized window gets default handling; otherwise the answer is given here without
      // default drawing.
      if (GetHWND() != nullptr && GetHWND()->isMinimized()) handled = false;
      else result = wparam == 0 ? 1 : 0;
      break;
    case WM_KEYDOWN:
      result = OnKeyDown(wparam);
      break;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wparam));
      break;
    // These messages are posted from other threads and carry their data in wparam and lparam.
    case kMsgRebuild:
      Rebuild();
      break;
    case kMsgAddRow:
      // lparam is a heap FileItem whose ownership passes to RefreshFileList.
      RefreshFileList(reinterpret_cast<FileItem*>(lparam));
      break;
    case kMsgWorkerDone:
      OnWorkerDone(static_cast<int>(wparam));
      break;
    case kMsgRunStatus:
      // wparam is checked against files_, so a status for a row that is no longer there is
      // dropped.
      if (wparam < files_.size()) {
        files_[wparam].status = LangString(static_cast<int>(lparam));
        if (file_list_ != nullptr) file_list_->NeedUpdate();
      }
      break;
    case kMsgRunEnded:
      OnRunEnded();
      break;
    default:
      handled = false;
      break;
  }
  if (handled) return result;
  if (pm_.MessageHandler(msg, wparam, lparam, result)) return result;
  return CWindowWnd::HandleMessage(msg, wparam, lparam);
}

// After destroy the controls are gone, so file_list_ is cleared and nothing later dereferences it.
void QuandelMivoWnd::OnFinalMessage(HWND) {
  CloseOwnedWindows();
  pm_.RemoveNotifier(this);
  pm_.ReapObjects();
  file_list_ = nullptr;
}

void QuandelMivoWnd::OnCreate() {
  SetStyle((GetStyle() & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  // The layout is built first, because LoadOutputSettings looks up controls in it.
  BuildLayout();
  pm_.AddNotifier(this);
  LoadOutputSettings();
}

void QuandelMivoWnd::BuildLayout() {
  pm_.Init(GetHWND());
  CDialogBuilder builder;
  CControlUI* root = builder.Create(kLayout, "", &builder_callback_, &pm_);
  if (root == nullptr) qWarning("cannot build %s: %s", kLayout, qPrintable(builder.GetLastErrorText()));
  pm_.AttachDialog(root);
}

void QuandelMivoWnd::Rebuild() {
  // The language change rebuilds every control: refused while threads
  // still post rows into the list.
  if (IsBusy()) return;
  BuildLayout();
  LoadOutputSettings();
  // Reattaching the text callback keeps the new list drawing its cells from files_.
  if (file_list_ != nullptr) {
    file_list_->RemoveAll();
    file_list_->NeedUpdate();
    file_list_->SetTextCallback(this);
  }
}

// Example: window width 800 with caption rect {0,0,100,30}. A point at (300,10) lies inside, so it
// drags the window unless it is over a button; (750,10) is past 800-100 and stays client.
LRESULT QuandelMivoWnd::OnNcHitTest(LPARAM lparam) {
  HWND hwnd = GetHWND();
  if (hwnd == nullptr) return HTCLIENT;
  QPoint local = hwnd->mapFromGlobal(QPoint(LowWord(lparam), HighWord(lparam)));
  const RECT& caption = pm_.GetCaptionRect();
  if (local.x() >= caption.left && local.x() < hwnd->width() - caption.right && local.y() >= caption.top &&
      local.y() < caption.bottom) {
    CControlUI* control = pm_.FindControl(POINT{local.x(), local.y()});
    if (control != nullptr && control->GetClass() != "ButtonUI") return HTCAPTION;
  }
  return HTCLIENT;
}

LRESULT QuandelMivoWnd::OnKeyDown(WPARAM key) {
  // Other keys return kDefaultAction and are left to default handling.
  if (key != VK_DELETE && key != VK_UP && key != VK_DOWN) return kDefaultAction;
  if (IsBusy() || file_list_ == nullptr) return 0;
  int selected = file_list_->GetCurSel();
  if (key == VK_DELETE) RemoveSelected();
  else if (key == VK_UP && selected >= 1) file_list_->SelectItem(selected - 1);
  else if (key == VK_DOWN) file_list_->SelectItem(selected + 1);
  return 0;
}

// ---- settings and controls ----

void QuandelMivoWnd::LoadOutputSettings() {
  DragAcceptFiles(GetHWND(), true);
  MapLanguageToStringLanguage();
  // The idle flag is true only when no adding thread runs.
  settings_.Load(pm_, busy_ == 0);

  menu_btn_ = pm_.FindControl("menubtn");
  min_btn_ = pm_.FindControl("minbtn");
  close_btn_ = pm_.FindControl("closebtn");
  btn_excute_ = pm_.FindControl("btnExcute");
  file_list_ = dynamic_cast<CListUI*>(pm_.FindControl("filelist"));
  // Rows are empty elements; the list asks GetItemText for every cell.
  if (file_list_ != nullptr) file_list_->SetTextCallback(this);
  // Set-up runs only while the window is idle.
  for (int& flag : sort_flags_) flag = 0;
  for (QString& password : passwords_) password.clear();
  line_output_ = false;

  // The control and files_ are emptied together, keeping row i of the list matched to files_[i].
  if (file_list_ != nullptr) file_list_->RemoveAll();
  files_.Clear();
}

int QuandelMivoWnd::SetControlsEnabled(bool enabled) {
  if (close_btn_ != nullptr) close_btn_->SetEnabled(enabled);
  for (const char* name : {"btnAddFile", "btnAddFolder", "btnRemoveSel", "btnRemoveAll", "btnDown", "btnUp",
                           "ComboUI1", "ComboUI2", "BtnOutPath", "edOutPath", "cmbFolderSet", "opAddTimeToEnd",
                           "filelist"})
    if (CControlUI* control = pm_.FindControl(name)) control->SetMouseEnabled(enabled);
  settings_.EnableByteOrder(enabled);
  if (btn_excute_ != nullptr && run_state_.load() == RunState::kIdle && btn_excute_->GetText() == LangString(234))
    btn_excute_->SetMouseEnabled(enabled);
  return 1;
}

// ---- notifications ----

void QuandelMivoWnd::Notify(TNotifyUI& msg) {
  const CStdString& type = msg.sType;
  // pSender may be null; the name is then empty and matches no branch.
  const CStdString name = msg.pSender ? msg.pSender->GetName() : CStdString();
  if (type == "click") {
    if (Is(name, "closebtn")) {
      // Settings are saved before Close, which WM_CLOSE refuses while threads are busy.
      settings_.SaveOnClose();
      Close();
    } else if (Is(name, "minbtn")) {
      SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (Is(name, "btnAddFile")) {
      OnAddFile();
    } else if (Is(name, "btnAddFolder")) {
      OnAddFolder();
    } else if (Is(name, "btnRemoveSel")) {
      RemoveSelected();
    } else if (Is(name, "btnRemoveAll")) {
      RemoveAll();
    } else if (Is(name, "BtnOutPath")) {
      settings_.BrowseOutPath(GetHWND());
    } else if (Is(name, "btnUp")) {
      MoveSelected(-1);
    } else if (Is(name, "btnDown")) {
      MoveSelected(+1);
    } else if (Is(name, "menubtn")) {
      OpenSysMenu(msg.ptMouse);
    } else if (Is(name, "BtnDetailSet")) {
      if (!IsBusy()) OpenDialog<DetailPage>(this);
    } else if (Is(name, "BtnMore")) {
      if (!IsBusy()) OpenDialog<OutDetailPage>(this);
    } else if (Is(name, "btnExcute")) {
      OnExcute();
    }
  } else if (type == "selectchanged") {
    // Only option controls report their selected state here.
    auto* option = dynamic_cast<COptionUI*>(msg.pSender);
    if (option == nullptr) return;
    settings_.OnOptionSelected(name, option->IsSelected());
  } else if (type == "itemselect") {
    if (Is(name, "ComboUI1")) {
      settings_.OnEncodingSelected(busy_ == 0);
    } else if (Is(name, "ComboUI2")) {
      settings_.OnLanguageSelected();
    } else if (Is(name, "cmbFolderSet")) {
      // wParam carries the index of the chosen entry.
      settings_.OnFolderSetSelected(static_cast<int>(msg.wParam));
    }
  } else if (type == "itemactivate") {
    OpenRow(msg.pSender);
  } else if (type == "headerclick") {
    SortByHeader(name);
  } else if (type == "menu_Up") {
    MoveSelected(-1);
  } else if (type == "menu_Down") {
    MoveSelected(+1);
  } else if (type == "menu_DeleteThis") {
    RemoveSelected();
  } else if (type == "menu_DeleteAll") {
    RemoveAll();
  } else if (type == "menu_Help") {
    // As the shell does, a help document that nothing opens is reported.
    if (!Services().OpenDocument(QString::fromStdString(ProgramFolder()) + LangString(302)))
      ShowLangMessageBox(GetHWND(), 223, 190, MB_OK | MB_ICONERROR);
  } else if (type == "menu_Language") {
    if (IsBusy()) return;  // a rebuild would empty the list under the threads
    OpenDialog<Mivolanguage>(this);
  } else if (type == "menu_About") {
    OpenDialog<MivoAboutDialog>(this);
  } else if (type == "menu_Decrypt") {
    OnDecrypt();
  } else if (type == "menu_FileInfo") {
    OnFileInfo();
  } else if (type == "menu" && Is(name, "filelist")) {
    OpenListMenu(msg.ptMouse);
  }
}

// Column 0 is the name, 1 the encryption text, 2 the status and 3 the folder. Rows or columns out
// of range fall back to the element's own text.
CStdString QuandelMivoWnd::GetItemText(CControlUI* element, int item, int sub_item) {
  if (item < 0 || item >= static_cast<int>(files_.size())) return element ? element->GetText() : CStdString();
  const FileItem& file = files_[static_cast<size_t>(item)];
  switch (sub_item) {
    case 0: return file.name;
    case 1: return file.encryption;
    case 2: return file.status;
    case 3: return file.folder;
    default: return element ? element->GetText() : CStdString();
  }
}

// ---- the list ----

void QuandelMivoWnd::OnAddFile() {
  QString path = Services().GetOpenFileName(GetHWND(), QString(), {{"Visio Files", "*.vsd"}, {"All", "*.*"}}, 1);
  if (path.isEmpty()) return;
  // Files that fail the check are refused with a warning and never reach the list.
  if (!IsSupportedVisioFile(path)) {
    ShowLangMessageBox(GetHWND(), 250, 190, MB_ICONWARNING);
    return;
  }
  // Example: "C:/a/b.vsd" has its last slash at 4, so the name is "b.vsd" and the folder "C:/a/"
  // keeps its slash. With no slash the index is -1, giving the whole path as name and an empty
  // folder.
  const qsizetype slash = path.lastIndexOf('/');
  FileItem item;
  item.name = path.mid(slash + 1);
  item.folder = path.left(slash + 1);
  // String 159 marks the file as not encrypted, the state OnExcute and OnDecrypt test for.
  item.encryption = LangString(159);
  AddFileItem(std::move(item));
}

void QuandelMivoWnd::AddFileItem(FileItem item) {
  // A row is added only when files_ accepts the item, so rows and files_ stay in step.
  if (files_.Add(std::move(item)) && file_list_ != nullptr) file_list_->Add(new CListTextElementUI());
}

void QuandelMivoWnd::RefreshFileList(FileItem* candidate) {
  // The posted item is freed here whether or not it was accepted.
  std::unique_ptr<FileItem> owned(candidate);
  if (owned) AddFileItem(std::move(*owned));
}

void QuandelMivoWnd::RemoveSelected() {
  if (IsBusy() || file_list_ == nullptr) return;
  int selected = file_list_->GetCurSel();
  if (selected < 0 || selected >= static_cast<int>(files_.size())) return;
  files_.RemoveAt(static_cast<size_t>(selected));
  file_list_->RemoveAt(selected);
}

void QuandelMivoWnd::RemoveAll() {
  if (IsBusy() || file_list_ == nullptr) return;
  file_list_->RemoveAll();
  files_.Clear();
}

void QuandelMivoWnd::MoveSelected(int step) {
  if (IsBusy() || file_list_ == nullptr) return;
  const int selected = file_list_->GetCurSel();
  const int target = selected + step;
  if (selected < 0 || target < 0 || target >= static_cast<int>(files_.size())) return;
  // Selecting the target makes the highlight follow the moved file; NeedUpdate redraws, since cell
  // text comes from files_.
  files_.Move(static_cast<size_t>(selected), static_cast<size_t>(target));
  file_list_->SelectItem(target);
  file_list_->NeedUpdate();
}

void QuandelMivoWnd::SortByHeader(const CStdString& header) {
  if (IsBusy()) return;
  for (int column = 0; column < 4; ++column) {
    if (!Is(header, kHeaders[column])) continue;
    // Each header toggles its own flag: the first click sorts with true, the next with false, and
    // so on.
    sort_flags_[column] = !sort_flags_[column];
    files_.Sort(static_cast<SortColumn>(column), sort_flags_[column] == 1);
    if (file_list_ != nullptr) file_list_->NeedUpdate();
    return;
  }
}

void QuandelMivoWnd::OpenRow(CControlUI* row) {
  if (file_list_ == nullptr) return;
  int index = file_list_->GetItemIndex(row);
  if (index < 0 || index >= static_cast<int>(files_.size())) return;
  const FileItem& file = files_[static_cast<size_t>(index)];
  Services().OpenDocument(WithSlash(file.folder) + file.name);
}

// ---- adding threads ----

void QuandelMivoWnd::BeginBusy() {
  // A nesting count: only the first BeginBusy locks the controls and drops, and only the EndBusy
  // bringing it back to zero unlocks them. The busy_ > 0 guard keeps an extra EndBusy from going
  // below zero.
  if (busy_++ == 0) {
    SetControlsEnabled(false);
    if (btn_excute_ != nullptr) btn_excute_->SetMouseEnabled(false);
    DragAcceptFiles(GetHWND(), false);
  }
}

void QuandelMivoWnd::EndBusy() {
  if (busy_ > 0 && --busy_ == 0) {
    SetControlsEnabled(true);
    if (btn_excute_ != nullptr) btn_excute_->SetMouseEnabled(true);
    DragAcceptFiles(GetHWND(), true);
  }
}

void QuandelMivoWnd::OnWorkerDone(int id) {
  // EndBusy runs only when Join reports that the id belonged to a thread it joined.
  if (adders_.Join(id)) EndBusy();
}

void QuandelMivoWnd::OnAddFolder() {
  QString folder = Services().BrowseForFolder(GetHWND(), LangString(135));
  if (folder.isEmpty()) return;
  // The set of known files is copied here on the user-interface thread, so the adding thread never
  // reads files_.
  KnownFiles known = files_.Known();
  BeginBusy();
  adders_.AddFolder(folder, std::move(known));
}

void QuandelMivoWnd::OnDropFiles(HDROP drop) {
  if (drop == nullptr) return;
  if (IsBusy()) {
    // A drop refused while busy still has its handle released.
    DragFinish(drop);
    return;
  }
  KnownFiles known = files_.Known();
  BeginBusy();
  adders_.AddDrop(drop, std::move(known));
}

// ---- the conversion run ----

void QuandelMivoWnd::OnExcute() {
  // A run that is stopping, or an adding thread, holds the button.
  if (run_state_.load() == RunState::kStopping || busy_ > 0) return;
  const CStdString out_path = settings_.OutPath();
  // An output path equal to string 247 counts as no path.
  if (out_path.IsEmpty() || out_path.CompareNoCase(LangString(247)) == 0) {
    ShowLangMessageBox(GetHWND(), 244, 217, MB_OK);
    return;
  }
  if (files_.empty()) {
    ShowLangMessageBox(GetHWND(), 245, 217, MB_OK);
    return;
  }
  // Every file must be either not encrypted or already decrypted before a run starts or stops.
  const CStdString unencrypted = LangString(159), decrypted = LangString(162);
  for (const FileItem& file : files_) {
    if (file.encryption != unencrypted && file.encryption != decrypted) {
      ShowLangMessageBox(GetHWND(), 246, 217, MB_OK);
      return;
    }
  }
  // The checks above run first, so a stop press can also show their messages.
  if (run_state_.load() == RunState::kRunning) {
    // The worker ends after the file in hand.
    run_state_.store(RunState::kStopping);
    return;
  }

  RunPlan plan;
  // The worker gets its own copy of the paths, moved into the thread, and never reads files_.
  for (const FileItem& file : files_)
    plan.files.push_back({WithSlash(file.folder).toStdString(), file.name.ToUtf8()});
  settings_.FillPlan(&plan);

  // Running before the thread exists: the worker never sees an idle state.
  run_done_.store(false);
  run_state_.store(RunState::kRunning);
  if (btn_excute_ != nullptr) btn_excute_->SetText(LangString(234));
  SetControlsEnabled(false);
  DragAcceptFiles(GetHWND(), false);
  // The thread captures this; OnRunEnded or StopRunAndWait joins it before the window goes.
  run_thread_ = std::thread([this, plan = std::move(plan)] { ConversionWorkerProc(this, plan); });
}

void QuandelMivoWnd::PostStatus(size_t index, int string_id) {
  // The status is applied on the user-interface thread by the kMsgRunStatus case.
  PostMessage(kMsgRunStatus, static_cast<WPARAM>(index), static_cast<LPARAM>(string_id));
}

void QuandelMivoWnd::PostRunEnded() {
  // run_done_ is set before posting, so StopRunAndWait's loop ends even if the message is never
  // handled.
  run_done_.store(true);
  PostMessage(kMsgRunEnded);
}

void QuandelMivoWnd::OnRunEnded() {
  // A kMsgRunEnded arriving after StopRunAndWait has joined the thread finds it not joinable and
  // does nothing.
  if (!run_thread_.joinable()) return;  // ended already
  run_thread_.join();
  run_state_.store(RunState::kIdle);
  SetControlsEnabled(true);
  DragAcceptFiles(GetHWND(), true);
  const CStdString waiting = LangString(164);
  // After a run every row shows string 164 again.
  for (FileItem& file : files_) file.status = waiting;
  if (file_list_ != nullptr) file_list_->NeedUpdate();
  if (btn_excute_ != nullptr) {
    btn_excute_->SetText(LangString(243));
    btn_excute_->NeedUpdate();
  }
  line_output_ = false;
  // Line output is switched off both in memory and in "setting.ini".
  OutputSettings::Write("MoreSet", "LineStatus", "False");
  for (QString& password : passwords_) password.clear();
}

void QuandelMivoWnd::StopRunAndWait() {
  if (!run_thread_.joinable()) return;
  if (run_state_.load() == RunState::kRunning) run_state_.store(RunState::kStopping);
  // The worker may wait for a message box that this thread shows.
  while (!run_done_.load()) {
    // Pumping events lets the worker's message boxes and posted messages proceed while this thread
    // waits.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  OnRunEnded();
}

// ---- dialogs and menus ----

void QuandelMivoWnd::CloseOwnedWindows() {
  // Each deletes itself and leaves the set as it ends.
  while (!owned_.empty()) {
    // The pointer is copied before DestroyWindow. Erasing by value removes nothing if Release
    // already removed it, and it ends the loop if the window did not.
    CWindowWnd* window = *owned_.begin();
    window->DestroyWindow();
    owned_.erase(window);
  }
}

void QuandelMivoWnd::OpenListMenu(POINT point) {
  if (file_list_ == nullptr || GetHWND() == nullptr) return;
  // ptMouse is in client coordinates, and Init takes screen coordinates.
  QPoint global = GetHWND()->mapToGlobal(QPoint(point.x, point.y));
  // The menu deletes itself, either in Init or in OnFinalMessage.
  auto* menu = new CMivoListMenuWnd(this);
  menu->Init(file_list_, POINT{global.x(), global.y()});
}

void QuandelMivoWnd::OpenSysMenu(POINT point) {
  if (menu_btn_ == nullptr || GetHWND() == nullptr) return;
  QPoint global = GetHWND()->mapToGlobal(QPoint(point.x, point.y));
  auto* menu = new CMivoSysMenuWnd(this);
  menu->Init(menu_btn_, POINT{global.x(), global.y()});
}

void QuandelMivoWnd::OnDecrypt() {
  if (file_list_ == nullptr) return;
  const int selected = file_list_->GetCurSel();
  if (selected < 0 || selected >= static_cast<int>(files_.size())) return;
  const FileItem& file = files_[static_cast<size_t>(selected)];
  // A file that is not encrypted or already decrypted needs no password, so only a message is
  // shown.
  if (file.encryption == LangString(159) || file.encryption == LangString(162)) {
    ShowLangMessageBox(GetHWND(), 248, 217, MB_OK);
    return;
  }
  OpenDialog<PWPage>(this);
}

void QuandelMivoWnd::OnFileInfo() {
  if (file_list_ == nullptr) return;
  const int selected = file_list_->GetCurSel();
  if (selected < 0 || selected >= static_cast<int>(files_.size())) return;
  const FileItem& file = files_[static_cast<size_t>(selected)];
  // File information needs a file that is not encrypted or one with a stored password.
  if (file.encryption != LangString(159) && file.password.IsEmpty()) {
    ShowLangMessageBox(GetHWND(), 249, 217, MB_OK);
    return;
  }
  OpenDialog<DocinfoPage>(this, (WithSlash(file.folder) + file.name).toStdString());
}

}  // namespace shapeglean
