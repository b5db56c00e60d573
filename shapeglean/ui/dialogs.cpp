// The dialogs (see dialogs.h).
#include "ui/dialogs.h"

#include <cstring>
#include <filesystem>
#include <memory>

#include "app.h"
#include "bridge/extraction_interface.h"
#include "win32/ini_file.h"

namespace shapeglean {

using namespace palisk;

namespace {

constexpr uint32_t kStyleDialog = 0x90CF0000u;  // pop-up, visible, overlapped
constexpr uint32_t kGrey = 0xFFDDDCDC;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Case-insensitive match of a control name against a UTF-8 literal, so a skin that names a button
// "CloseBtn" still matches "closebtn"; every button test in the dialogs goes through it.
bool Is(const CStdString& a, const char* b) { return a.CompareNoCase(QString::fromUtf8(b)) == 0; }

// Built again on each call by appending the file name directly to ProgramFolder(), so the dialogs
// read and write the same file that OutputSettings uses.
std::string SettingsFile() { return ProgramFolder() + "setting.ini"; }

// A text field of a property record: UTF-8, up to its terminating zero or
// the end of its slot, whichever comes first.
template <size_t N>
QString FieldText(const char (&field)[N]) {
  // strnlen stops at N, so a slot filled to its last byte with no terminating zero still yields at
  // most N bytes and nothing past the array is read; a 64-byte slot holding "Plan" and then zeros
  // gives 4 bytes.
  return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, N)));
}

}  // namespace

// ---- the base ----

MivoWindowImplBase::~MivoWindowImplBase() { pm_.RemoveNotifier(this); }

// With no owner window there will never be a window to send OnFinalMessage, so the object deletes
// itself here and does nothing else.
void MivoWindowImplBase::Open() {
  if (owner_ == nullptr || owner_->GetHWND() == nullptr) {
    delete this;
    return;
  }
  // The owner is disabled before the dialog exists, and EnableOwner tests the same
  // DisablesOwner(), so only dialogs that took the owner's input give it back.
  if (DisablesOwner()) EnableWindow(owner_->GetHWND(), false);
  // Counterpart of the Release in OnFinalMessage; between the two calls the owner holds the open
  // dialog.
  owner_->Adopt(this);
  // Position and size are passed as zero; CenterWindow places the window afterwards.
  Create(owner_->GetHWND(), GetWindowName(), kStyleDialog, 0, 0, 0, 0, 0);
  CenterWindow();
  ShowWindow(true);
}

// A case that keeps handled true returns its own result at once; every other message goes to the
// paint manager first and then to the base window handling.
LRESULT MivoWindowImplBase::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  bool handled = true;
  LRESULT result = 0;
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      break;
    case WM_CLOSE:
      // However the dialog closes (its buttons, Escape, the window
      // manager's close or Alt+F4), the owner gets its input back, as
      // Cancel gives it.
      EnableOwner();
      // Left unhandled so the close still reaches the paint manager and the base handling.
      handled = false;
      break;
    case WM_KEYDOWN:
      // Escape is Cancel.
      if (wparam != static_cast<WPARAM>(VK_ESCAPE)) {
        // Every other key falls through, so typing in edit controls keeps working.
        handled = false;
        break;
      }
      CloseAndEnableOwner();
      break;
    case WM_NCCALCSIZE:
      result = OnNcCalcSize();
      break;
    case WM_NCHITTEST:
      result = OnNcHitTest(lparam);
      break;
    case WM_NCACTIVATE:
      result = OnNcActivate(wparam, handled);
      break;
    default:
      handled = false;
      break;
  }
  if (handled) return result;
  if (pm_.MessageHandler(msg, wparam, lparam, result)) return result;
  return CWindowWnd::HandleMessage(msg, wparam, lparam);
}

void MivoWindowImplBase::OnFinalMessage(HWND) {
  if (owner_ != nullptr) owner_->Release(this);
  delete this;
}

// While minimized the message goes on to the base handling; otherwise it answers 1 when the window
// is being deactivated (wparam 0) and 0 when activated.
LRESULT MivoWindowImplBase::OnNcActivate(WPARAM wparam, bool& handled) {
  if (GetHWND() != nullptr && GetHWND()->isMinimized()) {
    handled = false;
    return 0;
  }
  return wparam == 0 ? 1 : 0;
}

// lparam packs the screen point as low and high word; it is mapped into window coordinates before
// testing. caption.left and caption.right are margins from the left and right edges, and top and
// bottom bound a band. With width 400 and a caption of {0, 0, 0, 30}, a point at (200, 10) over a
// label gives HTCAPTION, so dragging moves the window; (200, 40), any button, or a point over no
// control gives HTCLIENT.
LRESULT MivoWindowImplBase::OnNcHitTest(LPARAM lparam) {
  HWND hwnd = GetHWND();
  if (hwnd == nullptr) return HTCLIENT;
  const QPoint local = hwnd->mapFromGlobal(QPoint(LowWord(lparam), HighWord(lparam)));
  const RECT& caption = pm_.GetCaptionRect();
  if (local.x() < caption.left || local.x() >= hwnd->width() - caption.right) return HTCLIENT;
  if (local.y() >= caption.top && local.y() < caption.bottom) {
    CControlUI* control = pm_.FindControl(POINT{local.x(), local.y()});
    if (control != nullptr && control->GetClass() != "ButtonUI") return HTCAPTION;
  }
  return HTCLIENT;
}

// The order matters: the paint manager is bound to the window before the builder attaches controls
// to it, the resource path is set before the skin file is looked up, and InitWindow runs last
// because subclasses Find controls that exist only after AttachDialog.
void MivoWindowImplBase::OnCreate() {
  SetStyle((GetStyle() & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  pm_.Init(GetHWND());
  // A static, process-wide setting, so each dialog sets it again as it is created.
  CPaintManagerUI::SetResourcePath(GetSkinFolder());
  CDialogBuilder builder;
  CControlUI* root = builder.Create(GetSkinFile(), "", this, &pm_);
  // A failed build is only logged; a null root is still attached, and every later Find then
  // returns null.
  if (root == nullptr) qWarning("cannot build %s: %s", qPrintable(GetSkinFile()), qPrintable(builder.GetLastErrorText()));
  pm_.AttachDialog(root);
  // From here Notify receives the events of the dialog's controls, including any fired during
  // InitWindow.
  pm_.AddNotifier(this);
  InitWindow();
}

CStdString MivoWindowImplBase::GetSkinFolder() { return CPaintManagerUI::GetInstancePath() + "skin/"; }

void MivoWindowImplBase::Notify(TNotifyUI& msg) {
  // A notification without a sender reaches OnNotify with an empty name, which matches no button.
  const CStdString name = msg.pSender ? msg.pSender->GetName() : CStdString();
  OnNotify(msg.sType, name, msg);
}

void MivoWindowImplBase::EnableOwner() {
  if (DisablesOwner() && owner_ != nullptr && owner_->GetHWND() != nullptr) EnableWindow(owner_->GetHWND(), true);
}

// Input returns to the owner before the dialog's window starts to close.
void MivoWindowImplBase::CloseAndEnableOwner() {
  EnableOwner();
  Close(1);
}

// Sent as a system command so minimizing goes through the normal message path of the window.
void MivoWindowImplBase::Minimize() { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); }

// ---- About ----

void MivoAboutDialog::InitWindow() {
  // Without the view nothing is shown.
  auto* view = Find<CRichEditUI>("view_richedit");
  if (view == nullptr) return;
  view->SetText(CStdString());
  // The strings are appended in this listed order, not in numeric order.
  for (int id : {293, 294, 295, 297, 296, 298, 299}) {
    // Zero-filled on each pass, so no text from the previous id remains in the buffer.
    char16_t text[1600] = {};
    LoadLangString(text, 1600, id);
    view->AppendText(CStdString(text));
  }
  // Read from the top: the appending left the view at the end.
  view->HomeUp();
}

void MivoAboutDialog::OnNotify(const CStdString& type, const CStdString& name, TNotifyUI&) {
  if (type == "click" && Is(name, "closebtn")) CloseAndEnableOwner();
}

// ---- language ----

void Mivolanguage::InitWindow() {
  // The choice always opens on entry 0, not on the language in use.
  if (auto* choice = Find<CComboUI>("LanguageSel")) choice->SelectItem(0);
}

void Mivolanguage::OnNotify(const CStdString& type, const CStdString& name, TNotifyUI&) {
  if (type != "click") return;
  if (Is(name, "closebtn") || Is(name, "cancelbtn")) {
    CloseAndEnableOwner();
  } else if (Is(name, "savebtn")) {
    auto* choice = Find<CComboUI>("LanguageSel");
    int number = LanguageNumber();
    // Entries 0, 1 and 2 map to a language; no selection (-1) or any other entry keeps
    // LanguageNumber(), so saving then just reapplies the current language.
    switch (choice ? choice->GetCurSel() : -1) {
      case 0: number = kLanguageChinese; break;
      case 1: number = kLanguageEnglish; break;
      case 2: number = kLanguageJapanese; break;
      default: break;
    }
    // The string language is set and mapped first, then the dialog language follows from it; the
    // skin archive and images are switched after that.
    SetStringLanguage(number);
    MapLanguageToStringLanguage();
    SetDialogLanguage(StringLanguageId());
    CPaintManagerUI::SetResourceZip(SkinArchiveOf(number), true);
    CPaintManagerUI::ReloadAllImages();
    ShowWindow(false);
    // The main window rebuilds itself from the new skin when the loop
    // reaches this message, after the dialog has gone.
    owner_->PostMessage(kMsgRebuild);
    owner_->ShowWindow(true);
    CloseAndEnableOwner();
  }
}

// ---- detail settings ----

LRESULT DetailPage::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  // Each of the three message values names the list that takes the row carried in lparam.
  const char* list = nullptr;
  if (msg == WM_USER + 50) list = "pathlist";
  else if (msg == WM_USER + 52) list = "ComSD";
  else if (msg == WM_USER + 53) list = "ComED";
  if (list != nullptr) {
    // The dialog takes the row: the unique_ptr deletes it unless the list accepts it, in which
    // case release() hands it to the list. A row for a list the skin lacks is therefore deleted,
    // and 0 is returned either way.
    std::unique_ptr<CListTextElementUI> row(reinterpret_cast<CListTextElementUI*>(lparam));
    auto* target = Find<CListUI>(list);
    if (row != nullptr && target != nullptr && target->Add(row.get())) row.release();
    return 0;
  }
  if (msg == WM_DROPFILES) {
    // Drops are accepted but nothing is listed from them.
    DragFinish(reinterpret_cast<HDROP>(wparam));
    return 0;
  }
  return MivoWindowImplBase::HandleMessage(msg, wparam, lparam);
}

// The dialog lists what the main window lists (the same languages, and
// the encodings of the chosen language in the same order) and opens on
// the pair that the main window shows: that is the pair a run uses and
// the window writes at exit, whatever the settings file holds by then.
void DetailPage::InitWindow() {
  DragAcceptFiles(GetHWND(), true);
  encoding_ = Find<CComboUI>("ComboUI1");
  language_ = Find<CComboUI>("ComboUI2");
  for (const char* name : {"pathlist", "ComSD", "ComED"})
    if (auto* list = Find<CListUI>(name)) list->SetTextCallback(this);

  const auto [stored_group, stored_language] = OutputSettings::StoredIndexes(SettingsFile());
  // The owner's saved pair is refreshed from the file before the dialog reads the pair the owner
  // shows.
  owner_->SetSavedIndexes(stored_group, stored_language);
  const auto [group, language] = owner_->ShownIndexes();
  // Language first, encodings filled for it, group last: the group index is a position in that
  // filled list, and if selecting the language fires itemselect, the refill there resets the
  // encodings to entry 0, which the later selection overrides. Language 3 fills the eight Japanese
  // encodings, and group 2 then selects "WINDOWS31J".
  if (language_ != nullptr) language_->SelectItem(language);
  OutputSettings::FillEncodings(encoding_, language);
  if (encoding_ != nullptr) encoding_->SelectItem(group);
}

void DetailPage::OnNotify(const CStdString& type, const CStdString& name, TNotifyUI& msg) {
  if (type == "itemselect" && msg.pSender == language_) {
    // Each change of language refills the encodings and starts them at entry 0.
    OutputSettings::FillEncodings(encoding_, language_->GetCurSel());
    return;
  }
  if (type != "click") return;
  if (Is(name, "closebtn") || Is(name, "cancelbtn")) {
    CloseAndEnableOwner();
  } else if (Is(name, "minbtn")) {
    Minimize();
  } else if (Is(name, "savebtn")) {
    // No selection (-1) is saved as 0.
    const int group = encoding_ ? std::max(0, encoding_->GetCurSel()) : 0;
    const int language = language_ ? std::max(0, language_->GetCurSel()) : 0;
    owner_->SetSavedIndexes(group, language);
    const std::string settings = SettingsFile();
    // Both values are written as decimal text; StoredIndexes reads them back as integers and
    // resets any value out of range to 0.
    win32::IniWriteString(settings, "Setting", "pGroupName", std::to_string(group));
    win32::IniWriteString(settings, "Setting", "pDefLangName", std::to_string(language));
    // The main window shows what was saved: its next run uses it, and its
    // close writes it again rather than the pair it showed before.
    owner_->ShowIndexes(group, language);
    ShowLangMessageBox(GetHWND(), 264, 217, MB_OK);
    CloseAndEnableOwner();
  }
}

// ---- output details ----

void OutDetailPage::SetPairLive(PasswordPair& pair, bool live) {
  // Switching a pair off also clears its text, so a disabled pair carries no password into Store;
  // the grey background marks it off.
  for (CEditUI* edit : {pair.edit, pair.confirm}) {
    if (edit == nullptr) continue;
    if (!live) edit->SetText(CStdString());
    edit->SetEnabled(live);
    edit->SetBkColor(live ? kWhite : kGrey);
  }
  if (pair.label != nullptr) pair.label->SetEnabled(live);
}

void OutDetailPage::InitWindow() {
  // Aggregate order: option, edit, confirm, label.
  open_ = {Find<COptionUI>("OpUP"), Find<CEditUI>("EdUP"), Find<CEditUI>("EdConfirmUP"), Find("Textcon1")};
  permission_ = {Find<COptionUI>("OpOP"), Find<CEditUI>("EdOP"), Find<CEditUI>("EdConfirmOP"), Find("Textcon2")};
  line_out_ = Find<COptionUI>("OpLineOut");
  for (PasswordPair* pair : {&open_, &permission_}) {
    for (CEditUI* edit : {pair->edit, pair->confirm}) {
      if (edit == nullptr) continue;
      edit->SetPasswordMode(true);
      // Each password field is masked and takes at most 32 characters.
      edit->SetMaxChar(32);
    }
    // Both pairs start off; a pair comes alive only when its option is selected.
    SetPairLive(*pair, false);
  }
  // Only the exact text "True" (case-sensitive) preselects line output; a missing key reads as
  // empty.
  if (line_out_ != nullptr && win32::IniReadString(SettingsFile(), "MoreSet", "LineStatus", "") == "True")
    line_out_->Selected(true);

  // The passwords the main window keeps from an earlier save.
  const QString kept_open = owner_->OpenPassword(), kept_permission = owner_->PermissionPassword();
  // A kept password selects its option and fills both fields with it, so confirming again is not
  // needed.
  if (open_.option != nullptr && !kept_open.isEmpty()) {
    open_.option->Selected(true);
    open_.edit->SetText(kept_open);
    open_.confirm->SetText(kept_open);
  }
  if (permission_.option != nullptr && !kept_permission.isEmpty()) {
    permission_.option->Selected(true);
    permission_.edit->SetText(kept_permission);
    permission_.confirm->SetText(kept_permission);
  }
}

// Missing controls count as passing. An unselected option clears the owner's kept password. An
// empty entry or a mismatch shows its message and returns false; a mismatch also clears both
// fields and puts focus back on the first. Only a matching pair is kept, through the setter that
// keep points to.
bool OutDetailPage::TakePassword(PasswordPair& pair, int empty_message, int differ_message,
                                 void (QuandelMivoWnd::*keep)(const QString&)) {
  if (pair.option == nullptr || pair.edit == nullptr || pair.confirm == nullptr) return true;
  if (!pair.option->IsSelected()) {
    (owner_->*keep)(QString());
    return true;
  }
  const CStdString text = pair.edit->GetText();
  if (text.IsEmpty()) {
    ShowLangMessageBox(GetHWND(), empty_message, 217, MB_OK);
    return false;
  }
  if (text != pair.confirm->GetText()) {
    ShowLangMessageBox(GetHWND(), differ_message, 217, MB_OK);
    pair.edit->SetText(CStdString());
    pair.confirm->SetText(CStdString());
    pair.edit->SetFocus();
    return false;
  }
  (owner_->*keep)(text);
  return true;
}

void OutDetailPage::Store() {
  // The open pair is checked first; if it fails, the permission pair is not looked at.
  if (!TakePassword(open_, 229, 228, &QuandelMivoWnd::SetOpenPassword)) return;
  if (!TakePassword(permission_, 231, 230, &QuandelMivoWnd::SetPermissionPassword)) return;
  const QString kept_open = owner_->OpenPassword(), kept_permission = owner_->PermissionPassword();
  // Both passwords are already kept on the owner by now; this refusal only stops the line-output
  // save and the success message.
  if (!kept_open.isEmpty() && kept_open == kept_permission) {
    ShowLangMessageBox(GetHWND(), 232, 217, MB_OK);
    return;
  }
  // The owner gets the state from the last selectchanged notification, while the settings file
  // gets the option's current selection.
  owner_->SetLineOutput(line_state_);
  const bool selected = line_out_ != nullptr && line_out_->IsSelected();
  win32::IniWriteString(SettingsFile(), "MoreSet", "LineStatus", selected ? "True" : "False");
  // Storing does not close the dialog.
  ShowLangMessageBox(GetHWND(), 233, 217, MB_OK);
}

void OutDetailPage::OnNotify(const CStdString& type, const CStdString& name, TNotifyUI& msg) {
  if (type == "selectchanged") {
    // Only option controls carry a selection, so notifications from any other control are ignored.
    auto* option = dynamic_cast<COptionUI*>(msg.pSender);
    if (option == nullptr) return;
    if (option == open_.option) SetPairLive(open_, option->IsSelected());
    else if (option == permission_.option) SetPairLive(permission_, option->IsSelected());
    else if (option == line_out_) line_state_ = option->IsSelected();
  } else if (type == "click") {
    if (Is(name, "btnclose") || Is(name, "btnCancel")) CloseAndEnableOwner();
    else if (Is(name, "btnmin")) Minimize();
    else if (Is(name, "BtnStoreSet")) Store();
  }
}

// ---- password prompt ----

void PWPage::InitWindow() {
  if (auto* edit = Find<CEditUI>("inputpw")) edit->SetPasswordMode(true);
}

void PWPage::OnNotify(const CStdString& type, const CStdString& name, TNotifyUI&) {
  // "OK" has no effect: no request takes a password.
  if (type == "click" && (Is(name, "Cancel") || Is(name, "closebtn"))) CloseAndEnableOwner();
}

// ---- file information ----

void DocinfoPage::InitWindow() {
  // Any exception from the extraction or the filling of the labels ends in one message box, and
  // the labels keep whatever was set before.
  try {
    struct Slot {
      const char* label;
      QString text;
    };
    // Zero-initialised, so every option not set below is zero.
    ExtractOptionsV4 options{};
    // The properties come in the charset asked for: UTF-8, the narrow text
    // of this platform.
    std::snprintf(options.charset, sizeof options.charset, "%s", "UTF-8");
    std::snprintf(options.language, sizeof options.language, "%s", "Simplified Chinese");
    options.big_endian = 1;
    options.flags_a = kFlagALineEndCrLf;
    // The record is zeroed in full, so each text field ends in a zero unless the engine fills it
    // to the end of its slot; FieldText handles both cases.
    auto record = std::make_unique<DocPropertyRecord>();
    std::memset(record.get(), 0, sizeof *record);
    Extraction().GetProperty(source_, &options, record.get());
    // Each entry pairs a label control's name with the record field it shows.
    const Slot fields[] = {
        {"TITLE", FieldText(record->title)},       {"SUBJECT", FieldText(record->subject)},
        {"AUTHOR", FieldText(record->author)},     {"MANAGER", FieldText(record->manager)},
        {"COMPANY", FieldText(record->company)},   {"CATEGORY", FieldText(record->category)},
        {"KEYWORD", FieldText(record->keywords)},  {"COMMENT", FieldText(record->comment)},
    };
    // A label the skin lacks is skipped.
    for (const Slot& slot : fields)
      if (CControlUI* label = Find(slot.label)) label->SetText(slot.text);
  } catch (...) {
    ShowLangMessageBox(GetHWND(), 227, 190, MB_OK);
  }
}

void DocinfoPage::OnNotify(const CStdString& type, const CStdString& name, TNotifyUI&) {
  // Both the close button and OK only close the dialog.
  if (type == "click" && (Is(name, "btnclose") || Is(name, "btnOK"))) CloseAndEnableOwner();
}

}  // namespace shapeglean
