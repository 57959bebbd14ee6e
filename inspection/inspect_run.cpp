#include "inspection/inspect_run.h"

#include <algorithm>
#include <vector>

#include "inspection/global.h"
#include "inspection/key_list.h"
#include "layoutfile/error.h"
#include "layoutfile/queries/schema.h"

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

// Collects the findings of `page` into the two key lists; true when the
// page has any.
bool CollectFindings(layoutfile::LayoutQueries& queries, const std::string& page,
                     std::string& invalid, std::string& duplicate) {
  bool page_flag = false;
  // The invalid buttons' keys, as the keys read at open give them: the
  // rows are read afresh when the page is drawn or repaired.
  invalid.clear();
  for (const layoutfile::Value& key : queries.InvalidKeys(page)) {
    page_flag = true;
    AppendKey(invalid, key);
  }
  layoutfile::Recordset duplicates = queries.DuplicateKeys(page);
  duplicate.clear();
  for (duplicates.MoveFirst(); !duplicates.Eof(); duplicates.MoveNext()) {
    AppendKey(duplicate, duplicates.Field(schema::kKeyData));
  }
  duplicates.Close();
  return page_flag || !duplicate.empty();
}

// One page's findings, as CollectFindings gives them.
struct PageFindings {
  std::string invalid;
  std::string duplicate;
  bool faulty = false;
};

// The findings of every page of the list, in its order; leaves the list at
// its end.
std::vector<PageFindings> CollectAllFindings(layoutfile::LayoutQueries& queries,
                                             layoutfile::Recordset& pages) {
  std::vector<PageFindings> all;
  for (pages.MoveFirst(); !pages.Eof(); pages.MoveNext()) {
    PageFindings f;
    f.faulty =
        CollectFindings(queries, pages.Field(schema::kPageName).AsText(), f.invalid, f.duplicate);
    all.push_back(std::move(f));
  }
  return all;
}

}  // namespace

std::string RolledBackMessage(const std::string& path) {
  return "A change to '" + path +
         "' was interrupted before it was complete; opening the file undid it, so the file is "
         "as it was before that change.";
}

std::string FinalMessage(const std::string& path, bool had_findings, bool stopped) {
  // Only a page with findings can be stopped on.
  if (stopped) return std::string(kInspectionStopped);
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
        Global.LayoutWorkspace->OpenDatabase(path, options.password, options.read_only,
                                             options.dry_run, options.file_system);
    summary.format = Global.LayoutDatabase.db->version();
    if (Global.LayoutDatabase.db->rolled_back()) ui.ShowRolledBack(path);
    if (!Global.LayoutDatabase.cannot_write.empty()) {
      ui.InspectOnly(Global.LayoutDatabase.cannot_write);
    }
    layoutfile::LayoutQueries& queries = *Global.LayoutDatabase.queries;

    layoutfile::Recordset pages = queries.PageList();
    ui.PagesListed(static_cast<size_t>(pages.RecordCount()));
    // When the faulty pages are counted first, the findings collected for
    // the count serve the run: a repair changes only the rows of its own
    // page, so no other page's findings would differ.
    std::vector<PageFindings> collected;
    if (options.count_faulty_pages) {
      collected = CollectAllFindings(queries, pages);
      ui.FaultyPagesCounted(static_cast<size_t>(std::count_if(
          collected.begin(), collected.end(), [](const PageFindings& f) { return f.faulty; })));
    }
    bool run_flag = false;
    pages.MoveFirst();
    for (size_t index = 0; !pages.Eof(); ++index) {
      Global.CurrentPageName = pages.Field(schema::kPageName).AsText();
      bool page_flag = false;
      if (options.count_faulty_pages) {
        PageFindings& found = collected.at(index);
        Global.InvalidKeyList = std::move(found.invalid);
        Global.DuplicateKeyList = std::move(found.duplicate);
        page_flag = found.faulty;
      } else {
        page_flag = CollectFindings(queries, Global.CurrentPageName, Global.InvalidKeyList,
                                    Global.DuplicateKeyList);
      }
      ui.PageInspected(Global.CurrentPageName);

      if (page_flag) {
        run_flag = true;
        summary.had_findings = true;
        const PageOutcome outcome = ui.ShowPageLayout(Global.CurrentPageName, Global.InvalidKeyList,
                                                      Global.DuplicateKeyList);
        // The view has shown the error already.
        if (outcome == PageOutcome::kAbandon) return summary;
        // Stopped: the closing message follows as after the last page.
        if (outcome == PageOutcome::kStop) {
          summary.stopped = true;
          break;
        }
      }
      pages.MoveNext();
    }

    ui.ShowMessage(FinalMessage(path, run_flag, summary.stopped));
    summary.completed = true;
    pages.Close();
  } catch (const layoutfile::Error& e) {
    // The file is closed by now, so the message does not hold it open.
    ui.ShowError(e.number(), e.text());
  }
  return summary;
}

}  // namespace inspection
