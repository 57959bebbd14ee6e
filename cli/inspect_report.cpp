/*
 * Records what an inspection or repair run says about one file, and prints it as JSON or text. The
 * run calls RecordingUi, which writes into a FileReport owned by the caller; ShowPageLayout adds a
 * page and lets the review callback fill in its status and changes. PrintJson and PrintText only
 * read the report, so they belong after the run. A run that fails or is interrupted keeps the
 * pages recorded up to then, and both printers still list them.
 */
#include "cli/inspect_report.h"

#include <algorithm>

#include "cli/json_writer.h"
#include "cli/stop_signal.h"
#include "layoutfile/value.h"
#include "review/logic/button_name.h"
#include "review/logic/page_name.h"

namespace kpxcheck {
namespace {

using Status = PageReport::Status;

const char* StatusName(Status s) {
  switch (s) {
    case Status::kFound:
      return "found";
    case Status::kRepaired:
      return "repaired";
    case Status::kUnrepairable:
      return "unrepairable";
  }
  return "found";
}

// Key list entries are decimal numbers already; they go out unchanged.
std::string JsonKeyArray(const std::string& list) {
  // "12,40" becomes "[12, 40]" and an empty list "[]".
  std::string out = "[";
  for (char c : list) out += c == ',' ? std::string(", ") : std::string(1, c);
  return out + "]";
}

std::string Number(float v) { return layoutfile::FormatSingle(v); }

std::string Rectangle(const review::RepairChange& c) {
  return "(" + Number(c.x1) + ", " + Number(c.y1) + ")-(" + Number(c.x2) + ", " + Number(c.y2) +
         ")";
}

}  // namespace

std::string InterruptedLine(bool wrote) {
  return std::string("interrupted by ") + StopSignalName() +
         (wrote ? ": the repairs listed are written; " : ": ") +
         "the pages after these were not looked at";
}

inspection::PageOutcome RecordingUi::ShowPageLayout(const std::string& page,
                                                    const std::string& invalid_keys,
                                                    const std::string& duplicate_keys) {
  // Asked before the page is added, so a page the stop prevented does not show up as looked at.
  if (StopRequested()) {
    report_.interrupted = true;
    return inspection::PageOutcome::kAbandon;
  }
  report_.pages.push_back({page, invalid_keys, duplicate_keys, Status::kFound, {}});
  // Without a callback, as in inspect, the page keeps the status kFound.
  if (!review_) return inspection::PageOutcome::kClosed;
  // The callback gets the page by reference into report_.pages and the report as well: it must not
  // add pages, or the vector may move and leave the first reference dangling.
  return review_(report_.pages.back(), report_);
}

void RecordingUi::ShowMessage(const std::string& text) { report_.message = text; }

void RecordingUi::ShowError(int number, const std::string& text) {
  // The number is what marks the run as failed: the printers test error_number, not the text.
  report_.error_number = number;
  report_.error_text = text;
}

void PrintJson(const FileReport& r, bool with_changes, std::ostream& out) {
  std::string line = "{\"file\": " + JsonString(r.file);
  if (r.format) {
    line += ", \"format\": ";
    line += *r.format == layoutfile::JetVersion::kJet3 ? "\"jet3\"" : "\"jet4\"";
  }
  // Written only when true; a reader must take a missing key as false.
  if (r.rolled_back) line += ", \"rolled_back\": true";
  if (r.error_number) {
    line += ", \"error\": {\"number\": " + std::to_string(*r.error_number) +
            ", \"text\": " + JsonString(r.error_text);
    if (r.written) {
      line += ", \"written\": {\"pages\": " + std::to_string(r.written->pages) +
              ", \"rekeys\": " + std::to_string(r.written->rekeys) + "}";
    }
    line += "}";
  }
  // After an error the pages already handled still count: a repair may have
  // written them.
  if (!r.error_number || !r.pages.empty()) {
    // A run without error always has this key, as "[]" when no page was recorded; after an error
    // with no pages it is left out.
    line += ", \"pages\": [";
    for (size_t k = 0; k < r.pages.size(); ++k) {
      const PageReport& p = r.pages[k];
      line += k ? ", " : "";
      line += "{\"page\": " + JsonString(p.page) +
              ", \"device\": " + JsonString(review::GetDeviceName(p.page)) +
              ", \"id\": " + JsonString(review::GetPageId(p.page)) +
              ", \"invalid\": " + JsonKeyArray(p.invalid) +
              ", \"duplicate\": " + JsonKeyArray(p.duplicate) + ", \"status\": \"" +
              StatusName(p.status) + "\"";
      // With changes asked for, the array is there even when empty; without, the key is missing.
      if (with_changes) {
        line += ", \"changes\": [";
        for (size_t c = 0; c < p.changes.size(); ++c) {
          const review::RepairChange& ch = p.changes[c];
          line += c ? ", " : "";
          line += "{\"button\": " + JsonString(ch.button) + ", \"x1\": " + Number(ch.x1) +
                  ", \"y1\": " + Number(ch.y1) + ", \"x2\": " + Number(ch.x2) +
                  ", \"y2\": " + Number(ch.y2) + ", \"old\": " + std::to_string(ch.old_key) +
                  ", \"new\": " + std::to_string(ch.new_key) +
                  ", \"changed\": " + (ch.key_changed() ? "true" : "false") + "}";
        }
        line += "]";
        if (p.status == Status::kUnrepairable) {
          line += ", \"unrepairable\": {\"faulty_buttons\": " + std::to_string(p.faulty_buttons) +
                  ", \"free_slots\": " + std::to_string(p.free_slots) +
                  ", \"reason\": " + JsonString(kUnrepairableReason) + "}";
        }
      }
      line += "}";
    }
    line += "]";
  }
  // The closing message is given only by a run that reached its end, with neither a stop nor an
  // error.
  if (r.interrupted) {
    line += ", \"interrupted\": true";
  } else if (!r.error_number) {
    line += ", \"message\": " + JsonString(r.message);
  }
  // JsonString escapes line breaks in names and messages, so they cannot split the object over
  // several lines.
  out << line << "}\n";
}

void PrintText(const FileReport& r, bool with_changes, std::ostream& out, std::ostream& err) {
  // Made as one text and written at once: a large file has thousands of pages.
  std::string text = r.file;
  if (r.format) text += *r.format == layoutfile::JetVersion::kJet3 ? " (jet3)" : " (jet4)";
  text += "\n";
  for (const PageReport& p : r.pages) {
    text.append("  page ").append(p.page).append(" (").append(review::LayoutCaption(p.page));
    text.append(")\n    invalid keys:   ").append(p.invalid.empty() ? "(none)" : p.invalid);
    text.append("\n    duplicate keys: ").append(p.duplicate.empty() ? "(none)" : p.duplicate);
    text += "\n";
    // Without changes, as in inspect, a page shows only its two key lists.
    if (!with_changes) continue;
    if (p.status == Status::kUnrepairable) {
      // Each on a line of its own: within 80 columns.
      text += r.dry_run ? "    could not be repaired:\n" : "    could not be repaired, nothing written:\n";
      text.append("      ").append(kUnrepairableReason).append("\n");
      text.append("      faulty buttons: ").append(std::to_string(p.faulty_buttons));
      text.append(", free key slots: ").append(std::to_string(p.free_slots)).append("\n");
      continue;
    }
    // A page still marked kFound has no outcome to tell, so its key lists are all it gets.
    if (p.status != Status::kRepaired) continue;
    text += r.dry_run ? "    would be repaired, " : "    repaired, ";
    // A duplicate handed its own slot back keeps its key: not a re-keyed one.
    const auto kept = static_cast<size_t>(std::count_if(
        p.changes.begin(), p.changes.end(), [](const auto& c) { return !c.key_changed(); }));
    text.append(std::to_string(p.changes.size() - kept)).append(" button(s) re-keyed");
    if (kept > 0) text.append(", ").append(std::to_string(kept)).append(" kept");
    text += ":\n";
    for (const review::RepairChange& c : p.changes) {
      text.append("      ").append(review::ShownButtonName(c.button)).append(" ");
      text.append(Rectangle(c)).append(": ");
      if (c.key_changed()) {
        text.append(std::to_string(c.old_key)).append(" -> ").append(std::to_string(c.new_key));
      } else {
        text.append("keeps ").append(std::to_string(c.old_key));
      }
      text += "\n";
    }
  }
  if (r.interrupted) {
    // Only a real repair has written anything; an inspection and a dry run get the wording without
    // that claim.
    text.append(InterruptedLine(with_changes && !r.dry_run)).append("\n");
  } else if (!r.error_number) {
    text.append(r.message).append("\n");
  }
  // The listing goes to `out` even when the run failed; only the error line goes to `err`, after
  // it.
  out << text;
  if (r.error_number) {
    err << "kpxcheck: " << r.file << ": error " << *r.error_number << ": " << r.error_text << "\n";
  }
}

// Relies on the statuses growing with severity, 0 for success, 1 for findings and 2 for an error:
// 1 and 2 combine to 2.
int CombineStatus(int a, int b) { return std::max(a, b); }

}  // namespace kpxcheck
