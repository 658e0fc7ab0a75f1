/*
 * Gives a top-level window a separate translucent window that sits behind it, larger by the shadow
 * size on each side, and paints a soft edge on it. AttachShadow creates that shadow window once,
 * keeps it and its colour and size as dynamic properties, and installs a ShadowFilter on the
 * target. From then on, moves, resizes, state changes, showing and hiding of the target call
 * UpdateShadowPlacement, which places the shadow, repaints it through PaintShadow and
 * RenderShadow, and on X11 restacks it under the target. Black shadows of size 5 or 10 come from
 * nine-sliced resource images; other shadows are drawn as rings. The shadow is hidden while no
 * compositor runs and while the target is minimised or maximised.
 */
#include "chrome/shadow.h"

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>

#ifdef CORVALE_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace corvale::chrome {
namespace {

// The target holds the shadow window under this property, and ShadowWindowOf reads it back; the
// filter, colour and size are kept under the properties below.
constexpr const char* kShadowProperty = "Lumen.WndShadow";
constexpr const char* kFilterProperty = "Lumen.WndShadow.Proc";
constexpr const char* kColourProperty = "Lumen.WndShadow.Color";
constexpr const char* kSizeProperty = "Lumen.WndShadow.Size";

// Translucent windows need a compositor; without one their transparent pixels show black, so
// a shadow would hide the window it decorates.
bool DesktopCanShowShadows() {
  const QString platform = QGuiApplication::platformName();
  // The offscreen platform composes every window into images, so it counts as able to show
  // shadows.
  if (platform == "offscreen") return true;
#ifdef CORVALE_HAVE_XCB
  if (platform == "xcb") {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    // A compositing manager owns this selection for screen 0. An owner other than XCB_NONE means
    // translucent pixels are blended with what lies below them.
    const QByteArray name = "_NET_WM_CM_S0";
    auto* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
        nullptr);
    if (!atom) return false;
    auto* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool composited = owner && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
    return composited;
  }
#endif
  // Any other platform gets no shadow.
  return false;
}

// Keeps the shadow right under its target. The shadow is no window of the window manager's (it
// bypasses it), so it is stacked where it was last mapped or placed; its only sibling that counts
// is the top-level window that holds the target, the window manager's frame where there is one.
void StackUnderTarget(QWidget* shadow, QWidget* target) {
#ifdef CORVALE_HAVE_XCB
  if (QGuiApplication::platformName() != "xcb" || !shadow->isVisible()) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || !target->windowHandle()) return;
  // Walks up from the target's own X window until the parent is the root. What remains is the
  // outermost ancestor, which is the window manager's frame when one is present.
  xcb_window_t frame = xcb_window_t(target->winId());
  for (;;) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, frame), nullptr);
    if (!tree) return;
    const xcb_window_t parent = tree->parent;
    const bool topLevel = parent == tree->root;
    free(tree);
    if (topLevel) break;
    frame = parent;
  }
  // Places the shadow directly below that frame in the stacking order of the root's children. The
  // flush sends the request at once, since nothing else here waits on a reply.
  const uint32_t values[] = {frame, XCB_STACK_MODE_BELOW};
  xcb_configure_window(connection, xcb_window_t(shadow->winId()),
                       XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
  xcb_flush(connection);
#else
  (void)shadow;
  (void)target;
#endif
}

class ShadowWindow : public QWidget {
 public:
  // Out of the window manager's hands (X11BypassWindowManagerHint): a managed shadow gets a frame
  // that takes clicks and is stacked as the manager likes, above its own target too.
  ShadowWindow(QWidget* target, ShadowImages& images)
      : QWidget(target, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                            Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint |
                            Qt::X11BypassWindowManagerHint),
        images_(images) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName("Lumen.Shadow");
  }
  ShadowImages& Images() { return images_; }
  void SetBitmap(QImage bitmap) {
    bitmap_ = std::move(bitmap);
    update();
  }
  const QImage& Bitmap() const { return bitmap_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Source mode writes the bitmap's alpha as it stands, with no blending over earlier contents,
    // so a repaint never adds to the shadow's darkness.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, bitmap_);
  }

 private:
  ShadowImages& images_;
  QImage bitmap_;
};

// Stands in for the subclassed window procedure: the shadow follows the target.
class ShadowFilter : public QObject {
 public:
  // Owned by the target, so it is deleted with the target.
  explicit ShadowFilter(QWidget* target) : QObject(target), target_(target) {
    setObjectName("Lumen.WndShadow.Filter");
    target->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowStateChange:
        UpdateShadowPlacement(target_);
        break;
      case QEvent::Show:
        UpdateShadowPlacement(target_, true);
        break;
      case QEvent::ActivationChange:
        // An activated window is raised by the window manager: its shadow follows it up.
        if (QWidget* shadow = ShadowOf(target_)) StackUnderTarget(shadow, target_);
        break;
      case QEvent::Hide:
        UpdateShadowPlacement(target_, false);
        break;
      default:
        break;
    }
    // The filter never consumes an event. The target still gets every move, resize and show.
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* target_;
};

// Returns null when no shadow is attached, when the property was cleared, or when it holds an
// object that is no ShadowWindow.
ShadowWindow* ShadowWindowOf(const QWidget* target) {
  if (!target) return nullptr;
  return dynamic_cast<ShadowWindow*>(target->property(kShadowProperty).value<QObject*>());
}

}  // namespace

// Only sizes 5 and 10 have images. An image is loaded from the resources on first use, and as long
// as Handle() stays null, every later call tries the load again.
const QImage* ShadowImages::ForSize(int size) {
  ImageHolder* holder = size == 5 ? &shadow5 : size == 10 ? &shadow10 : nullptr;
  if (!holder) return nullptr;
  if (!holder->Handle()) {
    QFile file(size == 5 ? ":/shadows/shadow5.png" : ":/shadows/shadow10.png");
    if (file.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = file.readAll();
      holder->LoadFromBytes(bytes.constData(), std::size_t(bytes.size()));
    }
  }
  return holder->Handle();
}

// Reads colour with red in the low byte and blue in bits 16–23, and returns it as ARGB. Example:
// colour 0x00336699 with alpha 128 gives red 0x99, green 0x66 and blue 0x33, so the result is
// 0x80996633.
std::uint32_t ColorToArgb(std::uint32_t colour, int alpha) {
  const std::uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF,
                      blue = (colour >> 16) & 0xFF;
  return std::uint32_t(alpha & 0xFF) << 24 | red << 16 | green << 8 | blue;
}

QPainterPath RoundedRectPath(qreal x, qreal y, qreal w, qreal h, int r) {
  QPainterPath path;
  if (r <= 0) {
    path.addRect(x, y, w, h);
    return path;
  }
  // Radii above 100 are clamped. The arcs run clockwise from the left end of the top-left corner,
  // with each corner's arc drawn in a square of side d = 2r.
  r = std::clamp(r, 1, 100);
  const qreal d = 2.0 * r;
  path.arcMoveTo(x, y, d, d, 180);
  path.arcTo(x, y, d, d, 180, -90);
  path.arcTo(x + w - d, y, d, d, 90, -90);
  path.arcTo(x + w - d, y + h - d, d, d, 0, -90);
  path.arcTo(x, y + h - d, d, d, 270, -90);
  path.closeSubpath();
  return path;
}

void DrawNineSlice(QPainter& painter, const QImage& image, int x, int y, int w, int h) {
  const int W = image.width(), H = image.height();
  // The slice width depends on the image size: 20 for a 100×100 image. Example: that image drawn
  // at 300×200 keeps its four 20×20 corners unscaled, stretches the edges to 260 or 160 pixels,
  // and stretches the centre to 260×160.
  const int g = (W > 80 && H > 80) ? 20 : (W > 50 && H > 50) ? 10 : 5;
  const int sx[4] = {0, g, W - g, W}, sy[4] = {0, g, H - g, H};
  const int dx[4] = {x, x + g, x + w - g, x + w}, dy[4] = {y, y + g, y + h - g, y + h};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const QRect source(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
      const QRect target(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
      // When w or h is under 2g, the middle target pieces get no positive size and are skipped.
      if (target.width() > 0 && target.height() > 0) painter.drawImage(target, image, source);
    }
  }
}

void DrawShadowRings(QPainter& painter, std::uint32_t colour, int size, int w, int h) {
  // Alpha grows by step with each ring going inwards. Example: size 5 gives step 20, so the alphas
  // are 20, 40, 60, 80 and 100 from the outer ring in; size 10 gives step 15, so the inner ring
  // has alpha 150.
  const int step = size <= 8 ? 100 / size : 150 / size;
  painter.save();
  // Clips to the band of width size around the edge, so no ring is drawn where the target covers
  // the shadow.
  painter.setClipRegion(QRegion(0, 0, w, h) - QRegion(size, size, w - 2 * size, h - 2 * size));
  painter.setRenderHint(QPainter::Antialiasing);
  // Qt's pixel centres lie half a pixel in: a one-pixel line on them covers whole pixels.
  painter.translate(0.5, 0.5);
  for (int i = 1; i <= size; ++i) {
    painter.setPen(QPen(QColor::fromRgba(ColorToArgb(colour, step * i)), 1));
    painter.setBrush(Qt::NoBrush);
    // Ring i is inset by i-1 pixels. With the half-pixel translation, ring 1 runs along the
    // centres of the outermost pixel row and column.
    painter.drawPath(RoundedRectPath(i - 1, i - 1, (w - 2 * i) + 1, (h - 2 * i) + 1, 4));
  }
  painter.restore();
}

QImage RenderShadow(std::uint32_t colour, int size, int w, int h, ShadowImages& images) {
  QImage bitmap(w, h, QImage::Format_ARGB32_Premultiplied);
  bitmap.fill(Qt::transparent);
  QPainter painter(&bitmap);
  // Colour 0 is black with the low-byte-red layout used by ColorToArgb.
  if ((size == 5 || size == 10) && colour == 0) {
    // An image that cannot be loaded draws nothing: the shadow stays transparent.
    if (const QImage* image = images.ForSize(size)) DrawNineSlice(painter, *image, 0, 0, w, h);
  } else {
    DrawShadowRings(painter, colour, size, w, h);
  }
  return bitmap;
}

QWidget* ShadowOf(const QWidget* target) { return ShadowWindowOf(target); }

bool AttachShadow(QWidget* target, ShadowImages& images, std::uint32_t colour, int size) {
  if (!target) return false;
  // A size below one counts as a request to take the shadow away.
  if (size < 1) {
    RemoveShadow(target);
    return false;
  }
  ShadowWindow* shadow = ShadowWindowOf(target);
  if (!shadow) {
    shadow = new ShadowWindow(target, images);
    target->setProperty(kShadowProperty, QVariant::fromValue<QObject*>(shadow));
  }
  // Colour and size must be set before UpdateShadowPlacement, which reads them back through
  // PaintShadow.
  shadow->setProperty(kColourProperty, uint(colour));
  shadow->setProperty(kSizeProperty, size);
  UpdateShadowPlacement(target);
  // Only one filter is installed per target, however often AttachShadow is called.
  if (!target->property(kFilterProperty).isValid()) {
    target->setProperty(kFilterProperty, QVariant::fromValue<QObject*>(new ShadowFilter(target)));
  }
  return true;
}

void RemoveShadow(QWidget* target) {
  if (!target) return;
  if (ShadowWindow* shadow = ShadowWindowOf(target)) {
    shadow->setProperty(kColourProperty, QVariant());
    shadow->setProperty(kSizeProperty, QVariant());
    // Deleting the shadow leaves its QVariant pointer on the target, so the property is cleared
    // just below.
    delete shadow;
  }
  target->setProperty(kShadowProperty, QVariant());
  if (QObject* filter = target->property(kFilterProperty).value<QObject*>()) {
    target->removeEventFilter(filter);
    delete filter;
  }
  target->setProperty(kFilterProperty, QVariant());
}

void UpdateShadowPlacement(QWidget* target, std::optional<bool> visible) {
  ShadowWindow* shadow = ShadowWindowOf(target);
  if (!shadow) return;
  // The filter passes the state explicitly for Show and Hide events; other callers rely on
  // isVisible().
  const bool shown = visible.value_or(target->isVisible());
  if (!shown || target->isMinimized() || target->isMaximized() || !DesktopCanShowShadows()) {
    shadow->hide();
    return;
  }
  const QRect frame = target->frameGeometry();
  // A target with no size yet leaves the shadow as it is.
  if (frame.width() == 0 || frame.height() == 0) return;
  const bool mapping = !shadow->isVisible();
  // The shadow is shown before it is placed, and mapping is remembered so that the new window,
  // which lands on top of the stack, is put back under the target.
  if (mapping) shadow->show();
  const int s = shadow->property(kSizeProperty).toInt();
  // Example: an 800×600 frame at (100, 50) with s = 10 gives a shadow of 820×620 at (90, 40).
  shadow->setGeometry(frame.left() - s, frame.top() - s, frame.width() + 2 * s,
                      frame.height() + 2 * s);
  PaintShadow(target, frame.width() + 2 * s, frame.height() + 2 * s);
  // A window that is mapped goes on top of the stack; the target may have been restacked too.
  if (mapping || visible.has_value()) StackUnderTarget(shadow, target);
}

void PaintShadow(QWidget* target, int width, int height) {
  ShadowWindow* shadow = ShadowWindowOf(target);
  if (!shadow) return;
  // Zero for either dimension means repaint at the shadow's current size.
  if (width == 0 || height == 0) {
    width = shadow->width();
    height = shadow->height();
  }
  if (width == 0 || height == 0) return;
  shadow->SetBitmap(RenderShadow(shadow->property(kColourProperty).toUInt(),
                                 shadow->property(kSizeProperty).toInt(), width, height,
                                 shadow->Images()));
}

}  // namespace corvale::chrome
