#pragma once
/// The window's process-wide hooks (the error box, the help box) for the
/// guard's lifetime, with the core's; all back to their defaults when it goes.

#include <QString>

#include <functional>
#include <utility>

#include "tests/support/hooks.h"
#include "ui/unt_MainForm.h"

namespace testhooks {

class WindowBoxes {
 public:
  WindowBoxes(std::function<void(const QString&)> error, std::function<void(const QString&, const QString&)> info) {
    TMainForm::ErrorHook = std::move(error);
    TMainForm::InfoHook = std::move(info);
  }
  ~WindowBoxes() {
    TMainForm::ErrorHook = nullptr;
    TMainForm::InfoHook = nullptr;
  }
  WindowBoxes(const WindowBoxes&) = delete;
  WindowBoxes& operator=(const WindowBoxes&) = delete;
};

}  // namespace testhooks
