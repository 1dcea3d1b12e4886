/*
 * Shows an error alert held in a static, so it outlives the call; a new failure replaces the
 * previous alert.
 */
#include "app/UnzipFailureAlert.h"

#include "platform/Lang.h"
#include "platform/MyAlertView.h"

#include <gtk/gtk.h>

#include <memory>

void UnzipFailureAlert::show() {
  if (!gtk_is_initialized()) return;
  static std::unique_ptr<MyAlertView> alert;
  alert = std::make_unique<MyAlertView>(Lang::get("Error"), Lang::get("Error while unzipping the epub"), nullptr,
                                        Lang::get("OK"));
  alert->showAlert();
}
