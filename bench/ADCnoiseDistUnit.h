#pragma once
// TADCnoiseDistForm: the "ADC Noise Distribution" window. The ADC noise distribution
// measurement (TForm1::AdcNoiseDistBtnClick) creates it, fills its three histograms and its
// summary line, shows it modally and frees it.
#include <QDialog>
#include <functional>

namespace Ui { class TADCnoiseDistForm; }
class TBarSeries;
class TChart;
class QLabel;

class TADCnoiseDistForm : public QDialog {
    Q_OBJECT
public:
    explicit TADCnoiseDistForm(QWidget* parent = nullptr);
    ~TADCnoiseDistForm() override;

    Ui::TADCnoiseDistForm* ui;
    TChart* Chart1;
    QLabel* Label1;
    TBarSeries* Series1;  // "ADC noise", red
    TBarSeries* Series2;  // "Amp Noise", fuchsia
    TBarSeries* Series3;  // "Probe noise", blue

    void FormCreate();
    // Puts an image of the whole window on the clipboard.
    void SpeedButton1Click();
};

extern TADCnoiseDistForm* ADCnoiseDistForm;
