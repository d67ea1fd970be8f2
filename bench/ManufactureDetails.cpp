/*
 * Edits the main-board record in a dialog. LoadRecord copies a record's flags, strings and issue
 * number, plus a given date-time, into the controls. StoreRecord copies the edited values back
 * into a record and leaves the fields it does not edit untouched. OK accepts the modal dialog and
 * the other button rejects it. The destructor clears the global ManufactureDetailsForm only while
 * it names this dialog.
 */
#include "ManufactureDetails.h"
#include "ui_ManufactureDetails.h"

#include "Modal.h"

#include "Formatting.h"

TManufactureDetailsForm* ManufactureDetailsForm = nullptr;

TManufactureDetailsForm::TManufactureDetailsForm(QWidget* parent)
    : QDialog(parent), ui(new Ui::TManufactureDetailsForm)
{
    ui->setupUi(this);
    // The picker holds a date and time as they read (see OleToDateTime) and shows the date.
    ui->DateTimePicker1->setTimeSpec(Qt::UTC);
    // Lowers the earliest allowed date to year 100 so that old stored dates can still be shown.
    ui->DateTimePicker1->setMinimumDate(QDate(100, 1, 1));
    ui->DateTimePicker1->setDisplayFormat(ShortDateFormat());
    connect(ui->BitBtn1, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(ui->BitBtn2, &QAbstractButton::clicked, this, &QDialog::reject);
    FormCreate();
}

TManufactureDetailsForm::~TManufactureDetailsForm()
{
    if (ManufactureDetailsForm == this) ManufactureDetailsForm = nullptr;
    delete ui;
}

void TManufactureDetailsForm::FormCreate()
{
    const QRect edit = ui->Edit1->geometry();
    const QRect ok = ui->BitBtn1->geometry();
    resize(edit.x() + edit.width() + 8, ok.y() + ok.height() + 8);
}

void TManufactureDetailsForm::LoadRecord(const TPcbIDData& r, const QDateTime& manufactured)
{
    // Rebuilt as UTC from the clock fields, so the picker shows the same reading whatever the
    // input's time spec.
    ui->DateTimePicker1->setDateTime(QDateTime(manufactured.date(), manufactured.time(), Qt::UTC));
    ui->CheckBox1->setChecked(r.TEFlags & 1);
    ui->CheckBox2->setChecked(r.DPFlags & 1);
    ui->CheckBox3->setChecked(r.DPFlags & 2);
    ui->CheckBox4->setChecked(r.DPFlags & 4);
    ui->Edit1->setText(r.AmpSerialNum);
    ui->Edit2->setText(r.PcbSerialNum);
    ui->Edit3->setText(r.AssemblersInitials);
    ui->Edit4->setText(r.TestersInitials);
    ui->SpinEdit1->setValue(r.PcbIssueNum);
    ui->Edit5->setText(r.KS3SerialNum);
}

void TManufactureDetailsForm::StoreRecord(TPcbIDData& r) const
{
    r.ManufactureDate = DateTimeToOle(ui->DateTimePicker1->dateTime());
    r.TEFlags = ui->CheckBox1->isChecked() ? 1 : 0;
    // Checkboxes 2, 3 and 4 set bits 1, 2 and 4, so boxes 2 and 4 together give 5. Any other bit
    // is cleared.
    r.DPFlags = uint16_t((ui->CheckBox2->isChecked() ? 1 : 0) + (ui->CheckBox3->isChecked() ? 2 : 0) +
                         (ui->CheckBox4->isChecked() ? 4 : 0));
    r.AmpSerialNum = ui->Edit1->text().left(15);
    r.PcbSerialNum = ui->Edit2->text().left(15);
    r.AssemblersInitials = ui->Edit3->text().left(3);
    r.TestersInitials = ui->Edit4->text().left(3);
    r.PcbIssueNum = uint16_t(ui->SpinEdit1->value());
    r.KS3SerialNum = ui->Edit5->text().left(15);
}

int TManufactureDetailsForm::ShowModal() { return ::ShowModal(*this); }
