/*
 * Shows Qt's message boxes and standard dialogs over the active window, through one shared object.
 * Each call is wrapped in onGuiThread, so a call from a worker thread blocks until the
 * user-interface thread has shown the box and the user has answered it. MessageDlg turns the
 * program's button flags into Qt buttons and maps the button clicked back to the program's result
 * codes.
 */
#include "QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QThread>

namespace {
QtDialogs qtDialogs;

// May be null when no window of the program is active; the boxes then have no parent window.
QWidget* parentWindow() { return QApplication::activeWindow(); }

// Runs f on the user-interface thread and waits for it.
template <typename F>
auto onGuiThread(F f) -> decltype(f())
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object, or when already on the user-interface thread, f runs directly; a
    // blocking queued call from that thread to itself would deadlock.
    if (!app || QThread::currentThread() == app->thread()) return f();
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
    } else {
        // The blocking connection returns only after the lambda has run, so the captured result is
        // filled in before it is returned.
        R result{};
        QMetaObject::invokeMethod(app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}
}  // namespace

QtDialogs& QtDialogsForm() { return qtDialogs; }

void QtDialogs::ShowMessage(const QString& text)
{
    onGuiThread([&] { QMessageBox::information(parentWindow(), QApplication::applicationName(), text); });
}

int QtDialogs::MessageDlg(const QString& text, MsgType type, int buttons)
{
    return onGuiThread([&]() -> int {
        QMessageBox box(parentWindow());
        box.setText(text);
        switch (type) {
        case MsgType::Warning: box.setIcon(QMessageBox::Warning); box.setWindowTitle("Warning"); break;
        case MsgType::Error: box.setIcon(QMessageBox::Critical); box.setWindowTitle("Error"); break;
        case MsgType::Information: box.setIcon(QMessageBox::Information); box.setWindowTitle("Information"); break;
        case MsgType::Confirmation: box.setIcon(QMessageBox::Question); box.setWindowTitle("Confirm"); break;
        case MsgType::Custom: box.setWindowTitle(QApplication::applicationName()); break;
        }
        QMessageBox::StandardButtons sb;
        if (buttons & mbOK) sb |= QMessageBox::Ok;
        if (buttons & mbCancel) sb |= QMessageBox::Cancel;
        if (buttons & mbYes) sb |= QMessageBox::Yes;
        if (buttons & mbNo) sb |= QMessageBox::No;
        // With no recognised flag, the box still gets an OK button so that it can be closed.
        if (!sb) sb = QMessageBox::Ok;
        box.setStandardButtons(sb);
        switch (box.exec()) {
        case QMessageBox::Ok: return mrOk;
        case QMessageBox::Cancel: return mrCancel;
        case QMessageBox::Yes: return mrYes;
        case QMessageBox::No: return mrNo;
        // Any other outcome, such as closing the box with no standard button, counts as Cancel.
        default: return mrCancel;
        }
    });
}

bool QtDialogs::InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    return onGuiThread([&] {
        bool ok = false;
        const QString text = QInputDialog::getText(parentWindow(), caption, prompt, QLineEdit::Normal, value, &ok);
        // On Cancel, value keeps what the caller passed in.
        if (ok) value = text;
        return ok;
    });
}

QString QtDialogs::OpenFileName(const QString& caption, const QString& dir, const QString& filter)
{
    return onGuiThread([&] { return QFileDialog::getOpenFileName(parentWindow(), caption, dir, filter); });
}

QString QtDialogs::SaveFileName(const QString& caption, const QString& dir, const QString& filter)
{
    return onGuiThread([&] { return QFileDialog::getSaveFileName(parentWindow(), caption, dir, filter); });
}

bool QtDialogs::PrintDialog(QPrinter& printer)
{
    return onGuiThread([&] { QPrintDialog d(&printer, parentWindow()); return d.exec() == QDialog::Accepted; });
}

bool QtDialogs::PrinterSetup(QPrinter& printer)
{
    return onGuiThread([&] { QPageSetupDialog d(&printer, parentWindow()); return d.exec() == QDialog::Accepted; });
}
