#include "cli/render.h"

#include <QImage>
#include <QSaveFile>
#include <QString>

#include "cli/output_probe.h"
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

// Written whole beside `output` and put into place only when complete, and
// only if `output` has not become a database meanwhile.
int SavePicture(const QImage& image, const std::string& output, const std::string& layout,
                std::ostream& err) {
  QSaveFile file(QString::fromStdString(output));
  if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG")) {
    file.cancelWriting();
    err << "kpxcheck: error " << static_cast<int>(layoutfile::ErrorCode::kIoError)
        << ": cannot write '" << output << "'"
        << (file.errorString().isEmpty() ? "" : ": " + file.errorString().toStdString())
        << "; nothing was written.\n";
    return kFailed;
  }
  if (CheckOutput(output, {layout}, err) != kOk) {
    file.cancelWriting();
    return kFailed;
  }
  if (!file.commit()) {
    err << "kpxcheck: error " << static_cast<int>(layoutfile::ErrorCode::kIoError)
        << ": cannot write '" << output << "': " << file.errorString().toStdString()
        << "; nothing was written.\n";
    return kFailed;
  }
  return kOk;
}

}  // namespace

int RunRender(const Options& o, const std::string& output, std::ostream& out, std::ostream& err) {
  if (o.args.size() != 2 || output.empty()) {
    err << "kpxcheck: render takes FILE PAGE -o OUT.png (see kpxcheck --help)\n";
    return kFailed;
  }
  // Before the file is opened: no picture takes the place of a database.
  if (CheckOutput(output, {o.args[0]}, err) != kOk) return kFailed;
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
    if (SavePicture(image, output, o.args[0], err) != kOk) return kFailed;
    out << output << "\n";
    // Drawing a page with findings is what render is for: not a failure.
    return kOk;
  } catch (const layoutfile::Error& e) {
    err << "kpxcheck: error " << e.number() << ": " << e.text() << "\n";
    return kFailed;
  }
}

}  // namespace kpxcheck
