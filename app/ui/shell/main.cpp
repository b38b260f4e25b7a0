// quelvas-zav: the desktop application.
#include <QApplication>

#include "app/kit/app_model.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quelvas::kit::AppModel model;
  return 0;
}
