// The output settings of the main window (see output_settings.h).
#include "ui/output_settings.h"

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "app.h"
#include "ui/file_item.h"
#include "win32/ini_file.h"

namespace shapeglean {

using namespace palisk;

namespace {

// Case-insensitive match of a control name against a UTF-8 literal.
bool Is(const CStdString& a, const char* b) { return a.CompareNoCase(QString::fromUtf8(b)) == 0; }

std::string SettingsFile() { return ProgramFolder() + "setting.ini"; }

}  // namespace

const std::vector<const char*>& OutputSettings::AllEncodings() {
  // The FillEncodings groups joined in table order: 4 + 2 + 1 + 8 + 1 + 1 = 17 names.
  static const std::vector<const char*> kAll = {
      "ISO-10646-UCS-2", "ISO-10646-UCS-4", "UTF-8",      "UTF-16",         "ChineseGBK",       "GB18030",
      "ChineseBIG5",     "EUC-JP",          "EUC-JP-FIX", "WINDOWS31J",     "ISO-2022-JP",      "Shift_JIS",
      "Shift_JIS-2004",  "ISO-2022-JP-2004", "EUC-JIS-2004", "ISO-8859-1",  "KoreanKSC"};
  return kAll;
}

const char* OutputSettings::LanguageNameOf(int language_index) {
  // Indexes 1, 2, 4 and 5 have their own names; 0, 3 and any other index give "Japanese".
  switch (language_index) {
    case 1: return "Simplified Chinese";
    case 2: return "Traditional Chinese";
    case 4: return "English";
    case 5: return "Korean";
    default: return "Japanese";
  }
}

void OutputSettings::FillEncodings(CComboUI* combo, int language_index) {
  if (combo == nullptr) return;
  static const std::vector<const char*> kUnicode = {"ISO-10646-UCS-2", "ISO-10646-UCS-4", "UTF-8", "UTF-16"};
  static const std::vector<const char*> kTable[] = {
      kUnicode,
      {"ChineseGBK", "GB18030"},
      {"ChineseBIG5"},
      {"EUC-JP", "EUC-JP-FIX", "WINDOWS31J", "ISO-2022-JP", "Shift_JIS", "Shift_JIS-2004", "ISO-2022-JP-2004",
       "EUC-JIS-2004"},
      {"ISO-8859-1"},
      {"KoreanKSC"},
  };
  // Indexes 0 to 5 pick a group; any other index, such as -1 when nothing is selected, falls back
  // to the Unicode group.
  const auto& entries = (language_index >= 0 && language_index <= 5) ? kTable[language_index] : kUnicode;
  combo->RemoveAll();
  for (const char* entry : entries) combo->Add(entry);
  // Every fill ends on entry 0, so a selection made earlier in the combo is lost.
  combo->SelectItem(0);
}

std::pair<int, int> OutputSettings::StoredIndexes(const std::string& settings) {
  std::error_code ec;
  // Without a settings file the pair is {4, 3}.
  if (!std::filesystem::exists(settings, ec)) return {4, 3};
  int group = win32::IniReadInt(settings, "Setting", "pGroupName", 0);
  int language = win32::IniReadInt(settings, "Setting", "pDefLangName", 0);
  // Each value is checked on its own range: group 0 to 8, language 0 to 5. A stored language of 7
  // reads as 0 while the group is kept.
  if (group < 0 || group > 8) group = 0;
  if (language < 0 || language > 5) language = 0;
  return {group, language};
}

void OutputSettings::Write(const char* section, const char* key, const QString& value) {
  // The settings file path is built again on each write, and the value is converted to
  // std::string.
  win32::IniWriteString(SettingsFile(), section, key, value.toStdString());
}

void OutputSettings::Load(CPaintManagerUI& pm, bool idle) {
  op_add_time_ = dynamic_cast<COptionUI*>(pm.FindControl("opAddTimeToEnd"));
  cmb_folder_set_ = dynamic_cast<CComboUI*>(pm.FindControl("cmbFolderSet"));
  btn_out_path_ = dynamic_cast<CButtonUI*>(pm.FindControl("BtnOutPath"));
  ed_out_path_ = dynamic_cast<CEditUI*>(pm.FindControl("edOutPath"));
  // Read-only, so the path changes only through the folder choice or the browse button.
  if (ed_out_path_ != nullptr) ed_out_path_->SetReadOnly(true);

  const std::string settings = SettingsFile();
  // This file is read from the current directory, not from the program folder.
  const std::string output_settings = CurrentDirectory() + "OutPutSet.ini";

  desktop_path_ = WithSlash(Services().DesktopFolder());
  documents_path_ = WithSlash(Services().DocumentsFolder());
  QString path = QString::fromStdString(
      win32::IniReadString(output_settings, "OutputPath", "FilePath", desktop_path_.toStdString()));
  if (cmb_folder_set_ != nullptr) {
    // Entry 3 (custom) unless the path equals the desktop (1) or documents (2) folder, compared
    // ignoring case. Both of those end in '/', so a stored "C:/Users/x/Desktop" without the slash
    // lands on entry 3.
    int entry = 3;
    if (path.compare(desktop_path_, Qt::CaseInsensitive) == 0) entry = 1;
    else if (path.compare(documents_path_, Qt::CaseInsensitive) == 0) entry = 2;
    cmb_folder_set_->SelectItem(entry);
    cmb_folder_set_->SetText(path);
  }

  if (op_add_time_ != nullptr && win32::IniReadString(settings, "MoreSet", "AddTime", "") == "True")
    op_add_time_->Selected(true);

  combo_encoding_ = dynamic_cast<CComboUI*>(pm.FindControl("ComboUI1"));
  combo_language_ = dynamic_cast<CComboUI*>(pm.FindControl("ComboUI2"));
  option_big_ = dynamic_cast<COptionUI*>(pm.FindControl("OptionBig"));
  option_little_ = dynamic_cast<COptionUI*>(pm.FindControl("OptionLittle"));
  std::tie(group_index_, language_index_) = StoredIndexes(settings);
  std::error_code ec;
  if (std::filesystem::exists(settings, ec)) {
    big_endian_text_ = QString::fromStdString(win32::IniReadString(settings, "Setting", "BigEndian", "0"));
    little_endian_text_ = QString::fromStdString(win32::IniReadString(settings, "Setting", "LittleEndian", "0"));
    // Both keys missing (read as "0") defaults to big endian.
    if (big_endian_text_ == "0" && little_endian_text_ == "0") big_endian_text_ = "True";
  } else {
    // With no settings file both texts are empty, so ApplyByteOrderRule selects neither option.
    big_endian_text_.clear();
    little_endian_text_.clear();
  }
  // The saved pair starts equal to the pair read.
  saved_group_index_ = group_index_;
  saved_language_index_ = language_index_;
  // Selecting fires the lists' own handling, which moves the current
  // indexes: select from the values read.
  const int group = group_index_, language = language_index_;
  if (combo_language_ != nullptr) combo_language_->SelectItem(language);
  FillEncodings(combo_encoding_, language);
  if (combo_encoding_ != nullptr) combo_encoding_->SelectItem(group);
  // The rule applies to the selections just made.
  ApplyByteOrderRule(idle);
}

void OutputSettings::OnFolderSetSelected(int entry) {
  // Does nothing unless both the browse button and the path field exist.
  if (btn_out_path_ == nullptr || ed_out_path_ == nullptr) return;
  switch (entry) {
    case 0:
      btn_out_path_->SetEnabled(false);
      ed_out_path_->SetText(LangString(269));
      // Entry 0 also forces the add-time option on.
      if (op_add_time_ != nullptr) op_add_time_->Selected(true);
      break;
    case 1:
      btn_out_path_->SetEnabled(false);
      ed_out_path_->SetText(desktop_path_);
      break;
    case 2:
      btn_out_path_->SetEnabled(false);
      ed_out_path_->SetText(documents_path_);
      break;
    case 3:
      btn_out_path_->SetEnabled(true);
      // The custom entry enables browsing and shows a prompt text until a folder is chosen.
      ed_out_path_->SetText(LangString(247));
      break;
    default:
      break;
  }
}

void OutputSettings::OnOptionSelected(const CStdString& name, bool selected) {
  if (Is(name, "opAddTimeToEnd")) {
    // Every option change is written at once, not at close.
    Write("MoreSet", "AddTime", selected ? "True" : "False");
  } else if (Is(name, "OptionBig") && selected) {
    big_endian_text_ = "True";
    little_endian_text_ = "False";
    Write("Setting", "BigEndian", "True");
    Write("Setting", "LittleEndian", "False");
  } else if (Is(name, "OptionLittle") && selected) {
    little_endian_text_ = "True";
    big_endian_text_ = "False";
    Write("Setting", "LittleEndian", "True");
    Write("Setting", "BigEndian", "False");
  }
}

void OutputSettings::OnEncodingSelected(bool idle) {
  if (combo_encoding_) group_index_ = combo_encoding_->GetCurSel();
  ApplyByteOrderRule(idle);
}

void OutputSettings::OnLanguageSelected() {
  if (combo_language_) language_index_ = combo_language_->GetCurSel();
  // Refilling resets the encodings to entry 0.
  FillEncodings(combo_encoding_, language_index_);
}

void OutputSettings::BrowseOutPath(HWND owner) {
  QString folder = Services().BrowseForFolder(owner, LangString(135));
  if (!folder.isEmpty() && ed_out_path_ != nullptr) ed_out_path_->SetText(folder);
}

void OutputSettings::ApplyByteOrderRule(bool idle) {
  if (option_big_ == nullptr || option_little_ == nullptr) return;
  // The combos' current selections win over the cached indexes.
  const int language = combo_language_ ? combo_language_->GetCurSel() : language_index_;
  const int encoding = combo_encoding_ ? combo_encoding_->GetCurSel() : group_index_;
  // Live only for language entry 0 with an encoding other than entry 2; in the Unicode group,
  // entry 2 is "UTF-8". Otherwise both options are cleared on screen while the kept texts stay.
  const bool live = language == 0 && encoding != 2;
  if (live) {
    option_big_->Selected(big_endian_text_ == "True");
    option_little_->Selected(little_endian_text_ == "True");
  } else {
    option_big_->Selected(false);
    option_little_->Selected(false);
  }
  // Mouse input is allowed only when the pair is live and no run is busy (idle).
  const bool mouse = live && idle;
  option_big_->SetMouseEnabled(mouse);
  option_little_->SetMouseEnabled(mouse);
}

void OutputSettings::EnableByteOrder(bool enabled) {
  if (option_big_ == nullptr || option_little_ == nullptr) return;
  // Missing combos count as entry 0 here, unlike ApplyByteOrderRule, and the selection is never
  // changed.
  const int language = combo_language_ ? combo_language_->GetCurSel() : 0;
  const int encoding = combo_encoding_ ? combo_encoding_->GetCurSel() : 0;
  const bool live = enabled && language == 0 && encoding != 2;
  option_big_->SetMouseEnabled(live);
  option_little_->SetMouseEnabled(live);
}

void OutputSettings::SaveOnClose() {
  // An empty output path skips every write, the encoding and language indexes included.
  if (ed_out_path_ == nullptr || ed_out_path_->GetText().IsEmpty()) return;
  Write("MainWnd", "FileOutPutPath", ed_out_path_->GetText());
  if (combo_encoding_ != nullptr)
    Write("Setting", "pGroupName", QString::number(std::max(0, combo_encoding_->GetCurSel())));
  if (combo_language_ != nullptr)
    Write("Setting", "pDefLangName", QString::number(std::max(0, combo_language_->GetCurSel())));
}

CStdString OutputSettings::OutPath() const { return ed_out_path_ ? ed_out_path_->GetText() : CStdString(); }

void OutputSettings::FillPlan(RunPlan* plan) const {
  plan->add_time = op_add_time_ != nullptr && op_add_time_->IsSelected();
  plan->output_path = OutPath().ToUtf8();
  // Entry 0 means the source's own folder and entries 1 and 2 the fixed folders; entry 3 sets
  // neither flag.
  plan->same_folder = cmb_folder_set_ != nullptr && cmb_folder_set_->GetCurSel() == 0;
  const int folder_entry = cmb_folder_set_ != nullptr ? cmb_folder_set_->GetCurSel() : -1;
  plan->make_output = folder_entry == 1 || folder_entry == 2;
  // Without a selection the plan's charset is left as it was.
  if (combo_encoding_ != nullptr && combo_encoding_->GetCurSel() >= 0)
    plan->charset = combo_encoding_->GetItemText(combo_encoding_->GetCurSel()).ToUtf8();
  plan->language_index = combo_language_ != nullptr ? combo_language_->GetCurSel() : 0;
  // Whether little endian is live is read from its mouse state, which ApplyByteOrderRule and
  // EnableByteOrder set.
  plan->little_live = option_little_ != nullptr && option_little_->IsMouseEnabled();
  plan->little_selected = option_little_ != nullptr && option_little_->IsSelected();
}

std::pair<int, int> OutputSettings::ShownIndexes() const {
  const int group = combo_encoding_ != nullptr ? combo_encoding_->GetCurSel() : group_index_;
  const int language = combo_language_ != nullptr ? combo_language_->GetCurSel() : language_index_;
  // No selection (-1) is reported as 0.
  return {std::max(0, group), std::max(0, language)};
}

void OutputSettings::ShowIndexes(int group, int language) {
  // Each selection runs the lists' own handling: the language fills the
  // encodings, the encoding applies the byte-order rule.
  if (combo_language_ != nullptr) combo_language_->SelectItem(language);
  // Second, because the language's refill has just reset the encodings to entry 0.
  if (combo_encoding_ != nullptr) combo_encoding_->SelectItem(group);
}

}  // namespace shapeglean
