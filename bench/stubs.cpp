// Handlers whose tests are not built yet: they exist and do nothing. Each moves to its own
// file when its test is built.
#include "main.h"
#include "ui_main.h"

void TForm1::FunctionalTestBtnClick() {}
void TForm1::FuncTestLoopTimerTimer() {}
void TForm1::CancelBtnClick() {}
void TForm1::RunFunctionalTest() {}
void TForm1::MemoAdd(const QString&) {}
QStringList TForm1::MemoLines() const { return {}; }

void TForm1::SaveFailDump(const QString&, const void*, int32_t) {}
void TForm1::RawCaptureBegin(int64_t) {}
void TForm1::RawCaptureAdd() {}
void TForm1::RawCaptureSave(const QString&, const QString&) {}

StepResult TForm1::AdcNoiseFloorStep(double&) { return {}; }
StepResult TForm1::AmpNoiseFloorStep(int, double&) { return {}; }
StepResult TForm1::HarmonicDistortionStep(int, double&, double&) { return {}; }
StepResult TForm1::InterModulationStep(int, double&) { return {}; }
StepResult TForm1::AttenuatorStep(int, double&, double&) { return {}; }
StepResult TForm1::GainStep(int, double&, double&) { return {}; }
StepResult TForm1::FrequencyStep(int, int&, int&) { return {}; }
void TForm1::FindCutoffs(const TSmallIntArray&, int&, int&) {}

void TForm1::StimulusOutputBtnClick() {}
void TForm1::GainCheckBtnClick() {}
void TForm1::AttenuatorBtnClick() {}
void TForm1::FrequencyBtnClick() {}
void TForm1::THDbtnClick() {}
void TForm1::IMDbtnClick() {}
void TForm1::IMDgraphBtnClick() {}
void TForm1::CrosstalkBtnClick() {}
void TForm1::ADCnoiseBtnClick() {}
void TForm1::AmpNoiseBtnClick() {}
void TForm1::GlitchBtnClick() {}
void TForm1::AdcNoiseDistBtnClick() {}
void TForm1::RealTimeBtnClick() {}
void TForm1::ViewErrorDumpsBtnClick() {}
