#include "inspection/inspect_run.h"

#include "inspection/global.h"
#include "inspection/key_list.h"
#include "layoutfile/error.h"
#include "layoutfile/schema.h"

namespace inspection {
namespace {

namespace schema = layoutfile::schema;

// Closes the file however the run ends, telling the screen first.
struct CloseAtEnd {
  InspectionUi& ui;
  ~CloseAtEnd() {
    if (Global.LayoutDatabase.IsOpen()) ui.FileClosing();
    Global.LayoutDatabase.Close();
  }
};

}  // namespace

std::string RolledBackMessage(const std::string& path) {
  return "A change to '" + path +
         "' was interrupted before it was complete; opening the file undid it, so the file is "
         "as it was before that change.";
}

std::string FinalMessage(const std::string& path, bool had_findings) {
  std::string text;
  if (!had_findings) {
    text += kNoErrorsFound;
    text += path;
    text += kAfterPath;
  }
  text += kInspectionComplete;
  return text;
}

RunSummary InspectLayoutFile(const std::string& path, InspectionUi& ui,
                             const InspectOptions& options) {
  RunSummary summary;
  Global.LayoutWorkspace = &DefaultWorkspace();
  try {
    CloseAtEnd close_at_end{ui};
    Global.LayoutDatabase.Close();
    Global.LayoutDatabase =
        Global.LayoutWorkspace->OpenDatabase(path, options.password, options.read_only);
    summary.format = Global.LayoutDatabase.db->version();
    if (Global.LayoutDatabase.db->rolled_back()) ui.ShowRolledBack(path);
    layoutfile::LayoutQueries& queries = *Global.LayoutDatabase.queries;

    layoutfile::Recordset pages = queries.PageList();
    bool run_flag = false;
    pages.MoveFirst();
    while (!pages.Eof()) {
      Global.CurrentPageName = pages.Field(schema::kPageName).AsText();
      bool page_flag = false;

      // The invalid buttons' keys, as the keys read at open give them: the
      // rows are read afresh when the page is drawn or repaired.
      Global.InvalidKeyList.clear();
      for (const layoutfile::Value& key : queries.InvalidKeys(Global.CurrentPageName)) {
        page_flag = true;
        AppendKey(Global.InvalidKeyList, key);
      }

      layoutfile::Recordset duplicates = queries.DuplicateKeys(Global.CurrentPageName);
      Global.DuplicateKeyList.clear();
      for (duplicates.MoveFirst(); !duplicates.Eof(); duplicates.MoveNext()) {
        AppendKey(Global.DuplicateKeyList, duplicates.Field(schema::kKeyData));
      }
      duplicates.Close();
      if (!Global.DuplicateKeyList.empty()) page_flag = true;
      ui.PageInspected(Global.CurrentPageName);

      if (page_flag) {
        run_flag = true;
        summary.had_findings = true;
        const PageOutcome outcome = ui.ShowPageLayout(Global.CurrentPageName, Global.InvalidKeyList,
                                                      Global.DuplicateKeyList);
        // The view has shown the error already.
        if (outcome == PageOutcome::kAbandon) return summary;
      }
      pages.MoveNext();
    }

    ui.ShowMessage(FinalMessage(path, run_flag));
    summary.completed = true;
    pages.Close();
  } catch (const layoutfile::Error& e) {
    // The file is closed by now, so the message does not hold it open.
    ui.ShowError(e.number(), e.text());
  }
  return summary;
}

}  // namespace inspection
