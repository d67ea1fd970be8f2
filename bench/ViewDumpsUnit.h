#pragma once
// TViewErrorDumpsForm: the "View Error Dump Files" window. It lists the ".dump" files of the
// FailDump tree by kind and plots the one selected: a spectrum dump (256 signed 16-bit levels in
// hundredths of a dB) over 0..10 kHz, or an attenuator dump (90 signed 32-bit levels, one per
// attenuator step) over the attenuation. Its button opens a ".raw" capture in the raw viewer.
// The tree is built once, when the window is created, and lists regular files only.
#include <QDialog>

namespace Ui { class TViewErrorDumpsForm; }
class QTreeWidgetItem;
class TLineSeries;

class TViewErrorDumpsForm : public QDialog {
    Q_OBJECT
public:
    explicit TViewErrorDumpsForm(QWidget* parent = nullptr);
    ~TViewErrorDumpsForm() override;

    Ui::TViewErrorDumpsForm* ui;
    TLineSeries* DumpSeries = nullptr;

    // A file node keeps the path of its file under this role.
    static constexpr int PathRole = Qt::UserRole;

    void FormCreate();
    bool FormKeyDown(int key);  // true: the key is consumed
    // A file node plots its file; any other node does nothing. A file of the wrong size for its
    // kind, or a name that is no longer a regular file, is refused with a message and the plot
    // is left as it was; a file that cannot be read raises EInOutError.
    void TreeView1Change(QTreeWidgetItem* node);
    // Asks for a ".raw" file and shows it in the raw viewer.
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* e) override;
};

extern TViewErrorDumpsForm* ViewErrorDumpsForm;
