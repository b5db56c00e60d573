// OutputSettings: the main window's controls that say where and how a run
// writes its texts, and what the settings files keep of them.
//
// - The output folder: the list "cmbFolderSet" (beside each drawing, the
//   desktop, the documents folder or one the user picks), the read-only
//   field "edOutPath" that shows it and its button "BtnOutPath", and the
//   option "opAddTimeToEnd" (the time added to each output name). The
//   folder last used is read from "OutPutSet.ini" in the current folder.
// - The language list "ComboUI2" and the encoding list "ComboUI1", which
//   holds the encodings of the selected language.
// - The byte-order options "OptionBig" and "OptionLittle", live only for
//   the Unicode entry's encodings other than UTF-8.
//
// The choices are kept in "setting.ini" beside the program. The window
// passes on the notifications of these controls and takes a run's
// settings from here; user-interface thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "palisk/palisk.h"
#include "ui/conversion_worker.h"

namespace shapeglean {

class OutputSettings {
 public:
  // The language name that a run sends for language entry `language_index`.
  static const char* LanguageNameOf(int language_index);
  // Every output encoding of the lists, in their order.
  static const std::vector<const char*>& AllEncodings();
  // Fills `combo` with the encodings of language entry `language_index`
  // and selects the first; the settings dialog fills its list the same way.
  static void FillEncodings(palisk::CComboUI* combo, int language_index);
  // The encoding and language entries stored in "setting.ini" at
  // `settings`, bounded as the window reads them (4 and 3 without the file).
  static std::pair<int, int> StoredIndexes(const std::string& settings);
  // Writes `key` of `section` in "setting.ini".
  static void Write(const char* section, const char* key, const QString& value);

  // Finds the controls in `pm` (after each build of the layout) and shows
  // what the settings files hold. Selecting fires the controls' own
  // notifications, which the window passes back here; `idle`: no thread
  // of the window runs.
  void Load(palisk::CPaintManagerUI& pm, bool idle);

  // Notifications of the controls.
  void OnFolderSetSelected(int entry);
  void OnOptionSelected(const palisk::CStdString& name, bool selected);
  void OnEncodingSelected(bool idle);
  void OnLanguageSelected();
  // "BtnOutPath": the user picks the output folder.
  void BrowseOutPath(palisk::HWND owner);

  // The byte-order options follow the language and encoding shown, and
  // take the mouse only when `enabled` as well.
  void EnableByteOrder(bool enabled);
  // As the window closes: keeps the output folder shown and the lists'
  // entries, when a folder is shown.
  void SaveOnClose();

  // The output folder shown (empty without the field).
  palisk::CStdString OutPath() const;
  // Fills in `plan` what a run takes from these controls.
  void FillPlan(RunPlan* plan) const;

  // The encoding and language entries that the lists show now.
  std::pair<int, int> ShownIndexes() const;
  // Selects language entry `language` and its encoding entry `group` in
  // the lists, as the user would.
  void ShowIndexes(int group, int language);
  // What the settings dialog saved last (read from the file at each load).
  void SetSavedIndexes(int group, int language) {
    saved_group_index_ = group;
    saved_language_index_ = language;
  }
  std::pair<int, int> SavedIndexes() const { return {saved_group_index_, saved_language_index_}; }

 private:
  void ApplyByteOrderRule(bool idle);

  palisk::COptionUI* op_add_time_ = nullptr;
  palisk::CComboUI* cmb_folder_set_ = nullptr;
  palisk::CButtonUI* btn_out_path_ = nullptr;
  palisk::CEditUI* ed_out_path_ = nullptr;
  palisk::CComboUI* combo_encoding_ = nullptr;  // "ComboUI1"
  palisk::CComboUI* combo_language_ = nullptr;  // "ComboUI2"
  palisk::COptionUI* option_big_ = nullptr;
  palisk::COptionUI* option_little_ = nullptr;

  QString big_endian_text_, little_endian_text_;
  int group_index_ = 0, language_index_ = 0;
  int saved_group_index_ = 0, saved_language_index_ = 0;
  QString desktop_path_, documents_path_;
};

}  // namespace shapeglean
