/*
 * Provides building blocks for fixed-layout windows: mouse hooks that turn left-button events on
 * any widget into actions, picture boxes that can be pressed by keyboard and screen reader like
 * buttons, helpers that create placed labels, buttons, groups and edits and pass them through
 * Named, the shared palette and style sheet, and the painted icons of the blue title strip. All
 * mouse handling runs through MouseHook filters parented to the widgets they watch, so each hook
 * lives exactly as long as its widget. ApplyWindowLook must run after the window has its object
 * name, because its style sheet picks the window's own background by that name.
 */
#include "chrome/window_parts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <utility>

namespace corvale::chrome {
namespace {

// Only the left button counts, and only press, release and double click; moves and other buttons
// are never filtered.
bool IsLeftButtonEvent(QEvent* event) {
  const QEvent::Type type = event->type();
  return (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
          type == QEvent::MouseButtonDblClick) &&
         static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
}

// Runs an action on one kind of left-button event; with `keepAll` the widget keeps every left
// press, release and double click, as a button does.
class MouseHook : public QObject {
 public:
  MouseHook(QWidget* widget, QEvent::Type type, bool keepAll, std::function<void()> action)
      : QObject(widget), type_(type), keepAll_(keepAll), action_(std::move(action)) {
    widget->installEventFilter(this);
  }

 protected:
  // Returning true keeps the event from the widget. Example: with keepAll, a hook for
  // MouseButtonRelease swallows the press and the double click, and runs the action on the
  // release, which it swallows too. Without keepAll, only the matching event is swallowed.
  bool eventFilter(QObject*, QEvent* event) override {
    if (!IsLeftButtonEvent(event)) return false;
    const bool mine = event->type() == type_;
    if (mine) action_();
    return keepAll_ || mine;
  }

 private:
  QEvent::Type type_;
  bool keepAll_;
  std::function<void()> action_;
};

const QColor kWindowBackground(0xf4, 0xf7, 0xfb);
// The windows' layout is fixed in pixels; their texts are sized to fit it.
constexpr int kFontPixels = 12;
const QColor kStripTop(0x1f, 0x6f, 0xc5);
const QColor kStripBottom(0x15, 0x52, 0x9b);
const QColor kIconInk(Qt::white);

// Rounded caps and joins, in white, for every icon in pictures.
QPen IconPen(qreal width) {
  return QPen(kIconInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

}  // namespace

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The paint function is optional; without one, only the focus frame is drawn.
  if (paint_) paint_(painter, rect());
  if (hasFocus()) {
    // White dots on the blue strip, where the pictures of buttons sit.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void PictureBox::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Return, Enter or Space with no modifier presses a pressable picture. Any other key, or the
  // same key with Ctrl or Shift, goes to QWidget.
  if (Pressable() && event->modifiers() == Qt::NoModifier &&
      (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
    Press();
    return;
  }
  QWidget::keyPressEvent(event);
}

namespace {

// What a screen reader sees of a picture button: a push button with a press action.
class PictureButtonAccessible : public QAccessibleWidget {
 public:
  explicit PictureButtonAccessible(PictureBox* picture)
      : QAccessibleWidget(picture, QAccessible::Button) {}
  // pressAction is the only action offered, and doAction ignores any other name.
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction()) static_cast<PictureBox*>(widget())->Press();
  }
};

QAccessibleInterface* PictureButtonFactory(const QString&, QObject* object) {
  auto* picture = dynamic_cast<PictureBox*>(object);
  // Returning null for pictures that cannot be pressed leaves them to Qt's other accessibility
  // factories.
  return picture && picture->Pressable() ? new PictureButtonAccessible(picture) : nullptr;
}

}  // namespace

void MakePictureButton(PictureBox* picture, const char* name, QEvent::Type type,
                       std::function<void()> action) {
  // The initialisation of a function-local static runs once per process, so the factory is
  // installed only once, however many buttons are made.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(PictureButtonFactory);
    return true;
  }();
  (void)factoryInstalled;
  // action is still used here before it is moved into OnClick. The move has to stay the last use.
  picture->SetPressAction(action);
  picture->setFocusPolicy(Qt::TabFocus);  // a click acts, it does not take the focus
  picture->setAccessibleName(QString::fromUtf8(name));
  picture->setCursor(Qt::PointingHandCursor);
  // The hook keeps all left-button events from the picture, so only the given event type runs the
  // press.
  OnClick(picture, type, std::move(action));
}

void OnClick(QWidget* widget, QEvent::Type type, std::function<void()> action) {
  new MouseHook(widget, type, true, std::move(action));
}

// Hands the move to the window manager, which then follows the pointer itself.
void StartSystemMove(QWindow* window) { window->startSystemMove(); }

void DragWindowFrom(QWidget* widget, WindowMover mover) {
  // Only the press is swallowed; the release and double click still reach the widget.
  new MouseHook(widget, QEvent::MouseButtonPress, false, [widget, mover] {
    // The press may already be over by the time the filter runs. Starting a system move without
    // the button held would have nothing to follow.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
    if (QWindow* window = widget->window()->windowHandle()) mover(window);
  });
}

void SelectAllOnDoubleClick(QWidget* edit) {
  auto* line = qobject_cast<QLineEdit*>(edit);
  // line is null for a widget that is no QLineEdit, and the action then does nothing.
  new MouseHook(edit, QEvent::MouseButtonDblClick, false, [line] {
    if (line) line->selectAll();
  });
}

QLabel* TransparentLabel(QWidget* parent, const char* text, QRect place) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setGeometry(place);
  // Lets the background of the parent, such as a strip picture, show through behind the text.
  label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}

PictureBox* NamedPicture(QWidget* parent, const char* name, PaintFunction paint, QRect place) {
  auto* picture = Named(new PictureBox(parent, std::move(paint)), name);
  picture->setGeometry(place);
  return picture;
}

QLabel* NamedLabel(QWidget* parent, const char* name, const char* text, QRect place) {
  return Named(TransparentLabel(parent, text, place), name);
}

QPushButton* NamedButton(QWidget* parent, const char* name, const char* caption, QRect place) {
  auto* button = Named(new QPushButton(QString::fromUtf8(caption), parent), name);
  button->setGeometry(place);
  // Without autoDefault, a focused button in a dialog does not become the default that Return
  // presses.
  button->setAutoDefault(false);
  return button;
}

QGroupBox* NamedGroup(QWidget* parent, const char* name, const char* title, QRect place) {
  auto* group = Named(new QGroupBox(QString::fromUtf8(title), parent), name);
  group->setGeometry(place);
  return group;
}

QLineEdit* NamedEdit(QWidget* parent, const char* name, QRect place) {
  auto* edit = Named(new QLineEdit(parent), name);
  edit->setGeometry(place);
  return edit;
}

QPalette WindowPalette() {
  QPalette palette;
  // Active and Inactive get the same colour, so a window that loses focus keeps its colours. Only
  // Disabled differs.
  const auto set = [&](QPalette::ColorRole role, QColor normal, QColor disabled) {
    palette.setColor(QPalette::Active, role, normal);
    palette.setColor(QPalette::Inactive, role, normal);
    palette.setColor(QPalette::Disabled, role, disabled);
  };
  const QColor text(0x1a, 0x1a, 0x1a), disabledText(0x6b, 0x6b, 0x6b);
  set(QPalette::Window, kWindowBackground, kWindowBackground);
  set(QPalette::WindowText, text, disabledText);
  set(QPalette::Base, Qt::white, QColor(0xf0, 0xf0, 0xf0));
  set(QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf5), QColor(0xf0, 0xf0, 0xf0));
  set(QPalette::Text, text, disabledText);
  set(QPalette::Button, QColor(0xef, 0xef, 0xef), QColor(0xe6, 0xe6, 0xe6));
  set(QPalette::ButtonText, text, disabledText);
  set(QPalette::BrightText, Qt::white, Qt::white);
  set(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6), QColor(0x91, 0x91, 0x91));
  set(QPalette::HighlightedText, Qt::white, Qt::white);
  set(QPalette::PlaceholderText, QColor(0x6b, 0x6b, 0x6b), disabledText);
  set(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc), QColor(0xff, 0xff, 0xdc));
  set(QPalette::ToolTipText, Qt::black, Qt::black);
  set(QPalette::Light, Qt::white, Qt::white);
  set(QPalette::Midlight, QColor(0xe3, 0xe3, 0xe3), QColor(0xe3, 0xe3, 0xe3));
  set(QPalette::Mid, QColor(0xa0, 0xa0, 0xa0), QColor(0xa0, 0xa0, 0xa0));
  set(QPalette::Dark, QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80));
  set(QPalette::Shadow, QColor(0x40, 0x40, 0x40), QColor(0x40, 0x40, 0x40));
  set(QPalette::Link, QColor(0x00, 0x55, 0xaa), disabledText);
  return palette;
}

void ApplyWindowLook(QWidget* window) {
  // The background is filled from the palette's Window colour, which WindowPalette sets below.
  window->setAutoFillBackground(true);
  window->setPalette(WindowPalette());
  // The font size is set in pixels, not points, so text keeps the size the fixed layout was made
  // for, whatever the screen's DPI.
  QFont font = window->font();
  font.setPixelSize(kFontPixels);
  window->setFont(font);
  // A desktop's style sheet may paint every widget; this one, the window's own, wins over it for
  // every kind of control the windows use. Only the window paints a background of its own; every
  // control that shows text on a surface gives it one.
  window->setStyleSheet(
      QStringLiteral(
          "QWidget { color: #1a1a1a; background-color: transparent; font-size: 12px; }"
          "#%1 { background-color: #f4f7fb; }"
          "QLineEdit, QComboBox { background-color: white; border: 1px solid #a0a0a0;"
          " border-radius: 2px; padding: 1px 3px; selection-background-color: #308cc6;"
          " selection-color: white; }"
          "QLineEdit:disabled, QComboBox:disabled { background-color: #f0f0f0; color: #6b6b6b;"
          " border-color: #c8c8c8; }"
          "QComboBox::drop-down { border: none; width: 16px; }"
          "QComboBox::down-arrow { image: url(:/chrome/arrow.png); }"
          "QComboBox QAbstractItemView { background-color: white; border: 1px solid #a0a0a0; }"
          "QPushButton { background-color: #efefef; border: 1px solid #a0a0a0; border-radius: 3px;"
          " padding: 2px 4px; }"
          "QPushButton:hover { background-color: #e5f1fb; border-color: #308cc6; }"
          "QPushButton:pressed { background-color: #cce4f7; }"
          "QPushButton:default { border-color: #308cc6; }"
          "QPushButton:focus { border: 1px solid #308cc6; }"
          "QPushButton:disabled { background-color: #f0f0f0; color: #6b6b6b; border-color: "
          "#c8c8c8; }"
          "QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled { color: #6b6b6b; }"
          "QCheckBox::indicator, QAbstractItemView::indicator, QRadioButton::indicator"
          " { width: 11px; height: 11px; border: 1px solid #707070; background-color: white; }"
          "QRadioButton::indicator { border-radius: 6px; }"
          "QCheckBox::indicator:checked, QAbstractItemView::indicator:checked"
          " { image: url(:/chrome/tick.png); }"
          "QRadioButton::indicator:checked { background-color: qradialgradient(cx: 0.5, cy: 0.5,"
          " radius: 0.5, fx: 0.5, fy: 0.5, stop: 0 #1a1a1a, stop: 0.45 #1a1a1a, stop: 0.55 white,"
          " stop: 1 white); }"
          "QAbstractItemView { background-color: white; selection-background-color: #308cc6;"
          " selection-color: white; }"
          "QHeaderView::section { background-color: #efefef; border: none;"
          " border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; padding: 0 3px; }"
          "QProgressBar { background-color: white; border: 1px solid #a0a0a0; }"
          "QProgressBar::chunk { background-color: #308cc6; }"
          "QMenu { background-color: white; border: 1px solid #a0a0a0; }"
          "QMenu::item { padding: 3px 20px; }"
          "QMenu::item:selected { background-color: #308cc6; color: white; }"
          "QToolTip { background-color: #ffffdc; color: black; border: 1px solid #a0a0a0; }")
          .arg(window->objectName()));
}

namespace pictures {

void TitleStrip(QPainter& p, const QRect& r) {
  // The gradient runs from the top to the bottom of r, whatever its height.
  QLinearGradient fill(r.topLeft(), r.bottomLeft());
  fill.setColorAt(0, kStripTop);
  fill.setColorAt(1, kStripBottom);
  p.fillRect(r, fill);
}

void BottomStrip(QPainter& p, const QRect& r) { p.fillRect(r, QColor(0xe8, 0xef, 0xf7)); }

void Logo(QPainter& p, const QRect& r) {
  QFont font = p.font();
  // Example: a logo box 24 pixels high draws its text 18 pixels high.
  font.setPixelSize(r.height() * 3 / 4);
  font.setBold(true);
  p.setFont(font);
  p.setPen(kIconInk);
  p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, "Corvale");
}

void Emblem(QPainter& p, const QRect& r) {
  // A sieve: a bowl with holes.
  const QRectF bowl = QRectF(r).adjusted(6, 10, -6, -6);
  p.setPen(IconPen(2.5));
  // Angles are in sixteenths of a degree. A span of -180·16 runs clockwise from three o'clock,
  // which gives the lower half as the bowl.
  p.drawChord(bowl, 0, -180 * 16);
  // The rim reaches two pixels past the bowl on each side.
  p.drawLine(QPointF(bowl.left() - 2, bowl.center().y()),
             QPointF(bowl.right() + 2, bowl.center().y()));
  p.setBrush(kIconInk);
  for (int i = 0; i < 3; ++i) {
    // Three holes at a quarter, half and three quarters of the bowl's width, 6 pixels below the
    // rim.
    p.drawEllipse(QPointF(bowl.left() + bowl.width() * (i + 1) / 4, bowl.center().y() + 6), 2, 2);
  }
}

void Settings(QPainter& p, const QRect& r) {
  // A funnel: the filter.
  const QRectF b = QRectF(r).adjusted(10, 10, -10, -10);
  QPainterPath funnel;
  funnel.moveTo(b.topLeft());
  funnel.lineTo(b.topRight());
  // The funnel narrows from the full top edge to a spout a fifth of b's width. The left side of
  // the spout ends 4 pixels higher, which slants its bottom.
  funnel.lineTo(b.center().x() + b.width() / 10, b.center().y() + 2);
  funnel.lineTo(b.center().x() + b.width() / 10, b.bottom());
  funnel.lineTo(b.center().x() - b.width() / 10, b.bottom() - 4);
  funnel.lineTo(b.center().x() - b.width() / 10, b.center().y() + 2);
  funnel.closeSubpath();
  p.setPen(IconPen(2.5));
  p.drawPath(funnel);
}

void Tutorial(QPainter& p, const QRect& r) {
  const QRectF b = QRectF(r).adjusted(8, 8, -8, -8);
  p.setPen(IconPen(2.5));
  p.drawEllipse(b);
  QPainterPath play;
  // A play triangle centred a little right of the circle's middle, pointing right.
  play.moveTo(b.center() + QPointF(-b.width() / 8, -b.height() / 5));
  play.lineTo(b.center() + QPointF(b.width() / 5, 0));
  play.lineTo(b.center() + QPointF(-b.width() / 8, b.height() / 5));
  play.closeSubpath();
  p.fillPath(play, kIconInk);
}

void Update(QPainter& p, const QRect& r) {
  const QRectF b = QRectF(r).adjusted(10, 10, -10, -10);
  p.setPen(IconPen(3));
  // The arc starts at 60° and runs 300° anticlockwise, leaving a gap between three o'clock and
  // 60°. The arrow head sits at the arc's open end near the top.
  p.drawArc(b, 60 * 16, 300 * 16);
  const QPointF tip(b.center().x() + b.width() / 4, b.top() + 2);
  p.drawLine(tip, tip + QPointF(-8, -5));
  p.drawLine(tip, tip + QPointF(-6, 7));
}

void Duplicates(QPainter& p, const QRect& r) {
  // Two stacked pages and a tick: the copies, and the one that stays.
  const QRectF b = QRectF(r).adjusted(11, 9, -11, -9);
  // Each page is 62% of b's width and 78% of its height. The back page is placed at the top right
  // and the front page at the bottom left, so they overlap.
  const QSizeF page(b.width() * 0.62, b.height() * 0.78);
  p.setPen(IconPen(2.5));
  const QRectF back(b.topRight() - QPointF(page.width(), 0), page);
  const QRectF front(b.bottomLeft() - QPointF(0, page.height()), page);
  // The back page shows only where the front one leaves it.
  p.drawPolyline(QPolygonF{{back.left(), front.top()},
                           back.topLeft(),
                           back.topRight(),
                           back.bottomRight(),
                           {front.right(), back.bottom()}});
  p.drawRoundedRect(front, 2, 2);
  QPainterPath tick;
  // The tick runs from the left middle of the front page down to its lower third, then up towards
  // its top right.
  tick.moveTo(front.left() + front.width() * 0.22, front.center().y());
  tick.lineTo(front.left() + front.width() * 0.45, front.bottom() - front.height() * 0.25);
  tick.lineTo(front.right() - front.width() * 0.18, front.top() + front.height() * 0.28);
  p.drawPath(tick);
}

void Minimise(QPainter& p, const QRect& r) {
  p.setPen(IconPen(2));
  // The line sits one pixel below the centre and 3 pixels in from each side.
  p.drawLine(QPointF(r.left() + 3, r.center().y() + 1), QPointF(r.right() - 3, r.center().y() + 1));
}

void Close(QPainter& p, const QRect& r) {
  p.setPen(IconPen(2));
  // The cross fills the box inset by 6 pixels on every side.
  const QRectF b = QRectF(r).adjusted(6, 6, -6, -6);
  p.drawLine(b.topLeft(), b.bottomRight());
  p.drawLine(b.topRight(), b.bottomLeft());
}

}  // namespace pictures
}  // namespace corvale::chrome
