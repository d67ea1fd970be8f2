#pragma once
// TIDchipMemoForm: the "ID chip data" text dialog that shows an identity-chip listing and
// prints it. Created at start-up; lives for the whole run.
#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

namespace Ui { class TIDchipMemoForm; }
class QPlainTextEdit;
class QPrinter;

class TIDchipMemoForm : public QDialog {
    Q_OBJECT
public:
    explicit TIDchipMemoForm(QWidget* parent = nullptr);
    ~TIDchipMemoForm() override;

    Ui::TIDchipMemoForm* ui;
    QPlainTextEdit* Memo1;

    void FormCreate();
    // Print: the memo's lines, one per text line, on the printer in the memo's font, as one
    // job; nothing when the memo is empty or the print dialog is cancelled. A printer that fails
    // raises "Printer error: ...".
    void BitBtn2Click();

    void MemoClear();
    void MemoAdd(const QString& line);
    QStringList MemoLines() const;

    // Shows the listing modally (through the modal-window seam), at its first line.
    int ShowModal();

private:
    std::unique_ptr<QPrinter> ownPrinter;  // the main window's printer when there is one
};

extern TIDchipMemoForm* IDchipMemoForm;
