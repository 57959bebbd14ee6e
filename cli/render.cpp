#include "cli/render.h"

#include <QImage>
#include <QString>

#include "inspection/key_list.h"
#include "layoutfile/database.h"
#include "layoutfile/error.h"
#include "layoutfile/queries/layout_queries.h"
#include "review/logic/page_drawing_query.h"
#include "review/logic/review_state.h"
#include "review/page_render.h"
#include "ui/ui_metrics.h"

namespace kpxcheck {
namespace {

// The layout view's drawing area: 3150 x 3450 twips less its 2-pixel frame.
QSize ViewPixels() { return ui::TwipsSize(3150, 3450) - QSize(4, 4); }

}  // namespace

int RunRender(const Options& o, const std::string& output, std::ostream& out, std::ostream& err) {
  if (o.args.size() != 2 || output.empty()) {
    err << "kpxcheck: render takes FILE PAGE -o OUT.png (see kpxcheck --help)\n";
    return kFailed;
  }
  try {
    auto db = OpenReadOnly(o, o.args[0], err);
    layoutfile::LayoutQueries queries(*db);
    const std::string& page = o.args[1];
    // The page's findings, as the inspection collects them.
    std::string invalid;
    for (auto rs = queries.InvalidButtons(page); !rs.Eof(); rs.MoveNext()) {
      inspection::AppendKey(invalid, rs.Field("keydata"));
    }
    std::string duplicate;
    for (auto rs = queries.DuplicateKeys(page); !rs.Eof(); rs.MoveNext()) {
      inspection::AppendKey(duplicate, rs.Field("keydata"));
    }
    review::ReviewState state;
    const review::PageDrawing drawing =
        review::BuildPageDrawing(queries, page, invalid, duplicate, state);
    if (drawing.lines.empty() && drawing.buttons.empty() &&
        queries.ButtonsByKeys(page, {}, layoutfile::KeyMatch::kNotIn, layoutfile::KeyOrder::kNone)
                .RecordCount() == 0) {
      err << "kpxcheck: error " << static_cast<int>(layoutfile::ErrorCode::kInvalidOperation)
          << ": '" << o.args[0] << "' has no page '" << page << "'.\n";
      return kFailed;
    }
    const QImage image = review::RenderPage(drawing, ViewPixels());
    if (!image.save(QString::fromStdString(output), "PNG")) {
      err << "kpxcheck: error " << static_cast<int>(layoutfile::ErrorCode::kIoError)
          << ": cannot write '" << output << "'.\n";
      return kFailed;
    }
    out << output << "\n";
    // Drawing a page with findings is what render is for: not a failure.
    return kOk;
  } catch (const layoutfile::Error& e) {
    err << "kpxcheck: error " << e.number() << ": " << e.text() << "\n";
    return kFailed;
  }
}

}  // namespace kpxcheck
