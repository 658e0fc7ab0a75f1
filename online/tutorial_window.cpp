/*
 * Builds the frameless tutorial window and connects two of its buttons to OpenTutorialLink through
 * a ServiceRequests owned by the window. A pressed button stays disabled until its request is
 * handled. Closing the window deletes it, which deletes the ServiceRequests child and abandons any
 * request still running.
 */
#include "online/tutorial_window.h"

#include "chrome/window_parts.h"

#include <QShortcut>

namespace corvale::online {

TutorialWindow::TutorialWindow(platform::UiSeams& seams, Endpoints endpoints,
                               chrome::ShadowImages& shadows, chrome::WindowMover mover,
                               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      seams_(seams),
      endpoints_(std::move(endpoints)),
      requests_(new ServiceRequests(this)) {
  setObjectName("TutorialWindow");
  setWindowTitle(QString::fromUtf8("使用教程"));
  setFixedSize(467, 282);
  // Closing deletes the window and, as a Qt child, requests_ with it, so no answer arrives for a
  // button that is gone.
  setAttribute(Qt::WA_DeleteOnClose);
  chrome::ApplyWindowLook(this);

  图片框1 = chrome::NamedPicture(this, "图片框1", chrome::pictures::TitleStrip, {0, 0, 529, 40});
  图片框8 = chrome::NamedPicture(图片框1, "图片框8", chrome::pictures::Tutorial, {14, 1, 36, 36});
  透明标签6 = chrome::NamedLabel(图片框1, "透明标签6", "使用教程", {61, 1, 83, 40});
  透明标签6->setStyleSheet("color: white;");
  图片框3 = chrome::NamedPicture(图片框1, "图片框3", {}, {396, 17, 20, 14});
  图片框2 = chrome::NamedPicture(图片框1, "图片框2", chrome::pictures::Close, {441, 4, 22, 22});
  超级按钮3 = chrome::NamedButton(this, "超级按钮3", "1.在线视频教程", {152, 86, 184, 28});
  超级按钮2 = chrome::NamedButton(this, "超级按钮2", "2.下载视频教程", {151, 129, 184, 28});
  超级按钮1 = chrome::NamedButton(this, "超级按钮1", "3.下载文档教程", {151, 170, 184, 28});
  图片框4 = chrome::NamedPicture(this, "图片框4", chrome::pictures::BottomStrip, {0, 264, 496, 35});

  chrome::DragWindowFrom(图片框1, mover);
  chrome::MakePictureButton(图片框2, "关闭", QEvent::MouseButtonRelease, [this] { close(); });
  // Escape closes it, as it closes the settings window.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
  connect(超级按钮3, &QPushButton::pressed, this,
          [this] { OpenLink(超级按钮3, "在线视频教程地址："); });
  connect(超级按钮2, &QPushButton::pressed, this,
          [this] { OpenLink(超级按钮2, "视频下载地址："); });
  chrome::AttachShadow(this, shadows, 0, 3);
  超级按钮3->setFocus();
}

void TutorialWindow::OpenLink(QPushButton* button, const char* label) {
  // The button waits for its answer; the window keeps painting, moving and closing meanwhile.
  button->setEnabled(false);
  // `finished` enables the button again only after the link is handled; an abandoned request never
  // calls it, and its button goes with the window.
  OpenTutorialLink(seams_, endpoints_, label, requests_->Runner(),
                   [button] { button->setEnabled(true); });
}

}  // namespace corvale::online
