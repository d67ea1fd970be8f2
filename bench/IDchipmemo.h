#pragma once
// TIDchipMemoForm: the "ID chip data" text dialog that shows an identity-chip listing and
// prints it. Created at start-up; lives for the whole run.
#include <QDialog>

class TIDchipMemoForm : public QDialog {
    Q_OBJECT
public:
    explicit TIDchipMemoForm(QWidget* parent = nullptr);
};

extern TIDchipMemoForm* IDchipMemoForm;
