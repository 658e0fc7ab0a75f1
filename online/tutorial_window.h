// TutorialWindow, "使用教程": two buttons that open the tutorial addresses the online service
// names.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "chrome/shadow.h"
#include "chrome/window_parts.h"
#include "online/online_services.h"
#include "online/service_requests.h"

namespace corvale::online {

class TutorialWindow : public QWidget {
  Q_OBJECT

 public:
  // mover moves the window when its strip is dragged.
  TutorialWindow(platform::UiSeams& seams, Endpoints endpoints, chrome::ShadowImages& shadows,
                 chrome::WindowMover mover, QWidget* parent = nullptr);

  chrome::PictureBox* 图片框1;
  chrome::PictureBox* 图片框8;
  QLabel* 透明标签6;
  chrome::PictureBox* 图片框3;
  chrome::PictureBox* 图片框2;
  QPushButton* 超级按钮3;
  QPushButton* 超级按钮2;
  QPushButton* 超级按钮1;
  chrome::PictureBox* 图片框4;

 private:
  void OpenLink(QPushButton* button, const char* label);

  platform::UiSeams& seams_;
  Endpoints endpoints_;
  ServiceRequests* requests_;
};

}  // namespace corvale::online
