// Build-time tool: writes the two pre-rendered shadow images, 100×100 RGBA PNGs, black where
// not transparent, with a band of falling alpha along each edge and feathered round corners;
// and the tick and arrow of the windows' tick boxes and combo boxes.
//   make_shadow_images OUT_DIR
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Alpha of each band line, from the outer edge inwards; cornerRadius bounds the corner fade.
QImage ShadowImage(const std::vector<int>& band, double cornerRadius) {
  constexpr int kSize = 100;
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      // Depth into a rounded square: along the edges the distance to the nearest edge, in a
      // corner the distance inside the corner's quarter circle.
      const double nx = std::min(cx, kSize - cx), ny = std::min(cy, kSize - cy);
      double depth = std::min(nx, ny);
      if (nx < cornerRadius && ny < cornerRadius) {
        depth = cornerRadius - std::hypot(cornerRadius - nx, cornerRadius - ny);
      }
      if (depth < 0) continue;
      const auto line = std::size_t(depth);
      if (line >= band.size()) continue;
      image.setPixel(x, y, qRgba(0, 0, 0, band[line]));
    }
  }
  return image;
}

// A transparent image of the given size with draw's antialiased drawing on it.
QImage Drawn(int width, int height, const std::function<void(QPainter&)>& draw) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter);
  return image;
}

// A dark tick, 12×12: the mark of a ticked box, whatever the desktop's theme.
QImage TickImage() {
  return Drawn(12, 12, [](QPainter& painter) {
    painter.setPen(QPen(QColor(0x1a, 0x1a, 0x1a), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF tick[] = {{2.5, 6.5}, {5.0, 9.0}, {9.5, 3.0}};
    painter.drawPolyline(tick, 3);
  });
}

// A dark triangle pointing down, 9×5: the arrow of the windows' combo boxes.
QImage ArrowImage() {
  return Drawn(9, 5, [](QPainter& painter) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x40, 0x40, 0x40));
    const QPointF arrow[] = {{0, 0}, {9, 0}, {4.5, 5}};
    painter.drawPolygon(arrow, 3);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_shadow_images OUT_DIR\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const bool ok = ShadowImage({15, 31, 53, 79, 111}, 11).save(out + "/shadow5.png", "PNG") &&
                  ShadowImage({11, 19, 28, 40, 53, 68, 85, 105, 122, 137}, 19)
                      .save(out + "/shadow10.png", "PNG") &&
                  TickImage().save(out + "/tick.png", "PNG") &&
                  ArrowImage().save(out + "/arrow.png", "PNG");
  return ok ? 0 : 1;
}
