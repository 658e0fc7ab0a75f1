// Parts of the frameless windows: a picture box drawn by a painter function, mouse hooks for
// controls that react to a press or a release, dragging, and the pictures of the title strips.
#pragma once

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <vector>

namespace corvale::chrome {

using PaintFunction = std::function<void(QPainter&, const QRect&)>;

// A picture box: draws itself with its painter function. A picture that acts (see
// MakePictureButton) also takes the keyboard focus, shows a focus mark and acts on Enter or Space.
class PictureBox : public QWidget {
 public:
  PictureBox(QWidget* parent, PaintFunction paint) : QWidget(parent), paint_(std::move(paint)) {}

  // What a click, a key or a screen reader's press does; nothing for a picture that only shows.
  void SetPressAction(std::function<void()> action) { pressAction_ = std::move(action); }
  bool Pressable() const { return bool(pressAction_); }
  void Press() {
    if (pressAction_) pressAction_();
  }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  PaintFunction paint_;
  std::function<void()> pressAction_;
};

// Makes a picture a button: `action` runs on a left click (when the button does `type`, press or
// release) and on Enter or Space while it has the focus, which it takes in the tab order; screen
// readers see a push button called `name` whose press action runs it too.
void MakePictureButton(PictureBox* picture, const char* name, QEvent::Type type,
                       std::function<void()> action);

// Makes the widget a button: action runs when the left button does `type` (press or release) on
// it, and the widget keeps every left press, release and double click for itself, so none travels
// on to the strip or the window behind it, where a press starts a window move.
void OnClick(QWidget* widget, QEvent::Type type, std::function<void()> action);
// How a window is moved with the mouse: StartSystemMove on a desktop; a test hands in its own to
// see the requests.
using WindowMover = void (*)(QWindow* window);
void StartSystemMove(QWindow* window);
// A left press on the widget (a title strip, a window's own background) moves its window with the
// mouse through mover, but only while the left button is still down: after a modal box that the
// same press opened, the button is up, and a move would glue the window to the pointer until the
// next click.
void DragWindowFrom(QWidget* widget, WindowMover mover);
// A double click selects the whole text of an edit box.
void SelectAllOnDoubleClick(QWidget* edit);
// A label without background, at the given place.
QLabel* TransparentLabel(QWidget* parent, const char* text, QRect place);

// Gives a control its system name as object name, so tests and tools find each by the name its
// users' manual uses; returns the control.
template <typename Control>
Control* Named(Control* control, const char* name) {
  control->setObjectName(QString::fromUtf8(name));
  return control;
}
// Controls created at their place with their system name.
PictureBox* NamedPicture(QWidget* parent, const char* name, PaintFunction paint, QRect place);
QLabel* NamedLabel(QWidget* parent, const char* name, const char* text, QRect place);
QPushButton* NamedButton(QWidget* parent, const char* name, const char* caption, QRect place);
QGroupBox* NamedGroup(QWidget* parent, const char* name, const char* title, QRect place);
QLineEdit* NamedEdit(QWidget* parent, const char* name, QRect place);
// The look the frameless windows share, whatever the desktop's theme: a light background, a
// complete palette of their own for every control on it, and a font size that fits their fixed
// layout. An application style sheet cannot half-theme them either: the window's own sheet
// gives each kind of control its colours and that size.
void ApplyWindowLook(QWidget* window);

// The pictures of the title strips, drawn rather than shipped.
namespace pictures {
void TitleStrip(QPainter& p, const QRect& r);
void Logo(QPainter& p, const QRect& r);
void Settings(QPainter& p, const QRect& r);
void Tutorial(QPainter& p, const QRect& r);
void Update(QPainter& p, const QRect& r);
void Duplicates(QPainter& p, const QRect& r);
void Emblem(QPainter& p, const QRect& r);
void Minimise(QPainter& p, const QRect& r);
void Close(QPainter& p, const QRect& r);
void BottomStrip(QPainter& p, const QRect& r);
}  // namespace pictures

}  // namespace corvale::chrome
