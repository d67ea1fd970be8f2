#pragma once
// TViewRawFilesForm: the "View Raw Files" window. It shows one 1024-byte block (512 signed
// 16-bit little-endian samples) of a ".raw" capture at a time above the average of the blocks,
// with the DC level removed when asked, and zooms both charts' level axes together.
#include <QByteArray>
#include <QDialog>
#include <array>
#include <cstdint>

namespace Ui { class TViewRawFilesForm; }
class TLineSeries;

class TViewRawFilesForm : public QDialog {
    Q_OBJECT
public:
    explicit TViewRawFilesForm(QWidget* parent = nullptr);
    ~TViewRawFilesForm() override;

    Ui::TViewRawFilesForm* ui;
    TLineSeries* RespSeries1 = nullptr;
    TLineSeries* Series2 = nullptr;

    static constexpr int BlockBytes = 1024;
    static constexpr int BlockSamples = 512;
    static constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;

    // Loads a capture and draws its average. A name that is no regular file (a FIFO would block
    // the read), a file of fewer than two blocks or of more than MaxFileBytes is refused with a
    // message (false); bytes after the last whole block are
    // ignored; a file that cannot be read raises EInOutError.
    bool LoadRawFile(const QString& name);
    void FormCreate();
    void FormClose();
    void FormShow();
    bool FormKeyDown(int key);  // true: the key is consumed
    void BitBtn1Click();  // previous block
    void BitBtn2Click();  // next block
    void BitBtn3Click();  // zoom out
    void BitBtn4Click();  // zoom in
    void DCoffsetClick();

    int32_t CurrentBlock() const { return currentBlock; }
    int32_t LastBlock() const { return lastBlock; }
    double DCLevel() const { return dcLevel; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void ShowBlock();
    void DrawAverage();
    double Offset() const;

    QString fileName;
    QByteArray stream;  // the whole file
    std::array<int16_t, BlockSamples> block{};
    std::array<int64_t, BlockSamples> sums{};
    std::array<double, BlockSamples> average{};
    int32_t currentBlock = 0;
    int32_t lastBlock = 0;
    double dcLevel = 0.0;
    bool firstShow = true;
};

extern TViewRawFilesForm* ViewRawFilesForm;
