/*
 * Shows a plain-text listing in a dialog and prints it. Callers build the text with MemoClear and
 * MemoAdd. ShowModal opens it at the top-left. BitBtn2Click prints MemoLines through Form1's
 * printer when the main window exists, and otherwise through a printer this dialog creates once
 * and keeps.
 */
#include "IDchipmemo.h"
#include "ui_IDchipmemo.h"

#include "Forms.h"
#include "Modal.h"

#include "Dialogs.h"
#include "Printing.h"
#include "main.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QPrinter>

TIDchipMemoForm* IDchipMemoForm = nullptr;

TIDchipMemoForm::TIDchipMemoForm(QWidget* parent) : QDialog(parent), ui(new Ui::TIDchipMemoForm)
{
    ui->setupUi(this);
    NoDefaultButton(*this);  // Return in the text neither closes the window nor prints
    Memo1 = ui->Memo1;
    connect(ui->BitBtn1, &QAbstractButton::clicked, this, &QDialog::close);
    connect(ui->BitBtn2, &QAbstractButton::clicked, this, [this] { BitBtn2Click(); });
    FormCreate();
}

TIDchipMemoForm::~TIDchipMemoForm()
{
    // Cleared only while the global still names this dialog.
    if (IDchipMemoForm == this) IDchipMemoForm = nullptr;
    delete ui;
}

void TIDchipMemoForm::FormCreate()
{
    const QRect memo = ui->Memo1->geometry();
    const QRect close = ui->BitBtn1->geometry();
    // Sized 8 pixels past the memo's right edge and past the close button's bottom edge.
    resize(memo.x() + memo.width() + 8, close.y() + close.height() + 8);
}

void TIDchipMemoForm::MemoClear() { Memo1->clear(); }

void TIDchipMemoForm::MemoAdd(const QString& line) { Memo1->appendPlainText(line); }

QStringList TIDchipMemoForm::MemoLines() const
{
    // An empty memo yields no lines rather than one empty string, so printing it does nothing.
    if (Memo1->document()->isEmpty()) return {};
    return Memo1->toPlainText().split('\n');
}

int TIDchipMemoForm::ShowModal()
{
    // The listing opens at its first line, scrolled to the left.
    Memo1->moveCursor(QTextCursor::Start);
    Memo1->verticalScrollBar()->setValue(0);
    Memo1->horizontalScrollBar()->setValue(0);
    return ::ShowModal(*this);
}

void TIDchipMemoForm::BitBtn2Click()
{
    const QStringList lines = MemoLines();
    if (lines.isEmpty()) return;
    if (!Form1 && !ownPrinter) ownPrinter = std::make_unique<QPrinter>();
    QPrinter& printer = Form1 ? Form1->Printer() : *ownPrinter;
    if (!dialogs().PrintDialog(printer)) return;
    PrintTextLines(printer, Memo1->font(), lines);
}
