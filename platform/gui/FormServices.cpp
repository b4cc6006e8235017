/*
 * Keeps one process-wide list of windows through guarded pointers, which turn null when Qt
 * destroys a window, so the list owns nothing.
 */
#include "platform/gui/FormServices.h"

#include "platform/gui/Twips.h"

#include <QApplication>
#include <QPointer>

namespace platform::gui {

namespace {
std::vector<QPointer<QWidget>>& registry() {
  static std::vector<QPointer<QWidget>> forms;
  return forms;
}
} // namespace

void FormServices::RegisterForm(QWidget* form) {
  if (!form)
    return;
  auto& forms = registry();
  for (const auto& f : forms)
    if (f == form)
      return;
  // Entries of destroyed windows are dropped only here; Forms() merely skips them.
  std::erase_if(forms, [](const QPointer<QWidget>& f) { return f.isNull(); });
  forms.emplace_back(form);
  // A form whose font already differs from the application's keeps it.
  if (form->font() == QApplication::font())
    form->setFont(TahomaFont());
  if (!QApplication::windowIcon().isNull())
    form->setWindowIcon(QApplication::windowIcon());
}

std::vector<QWidget*> FormServices::Forms() {
  std::vector<QWidget*> out;
  for (const auto& f : registry())
    if (f)
      out.push_back(f.data());
  return out;
}

} // namespace platform::gui
