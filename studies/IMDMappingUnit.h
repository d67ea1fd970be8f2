#pragma once
// TIMDmappingForm: the IMD mapping window. It measures the 2F1−F2 product of one amplifier
// over a map of two-tone points (up to 10 plots of up to 160 points, F2 rising from Start to
// Stop, the tone levels lowered by a step from plot to plot), pass after pass on a worker,
// each pass adding one accepted burst to every point's running sums; it shows the map as 3D
// ribbons in six plot modes, saves and loads ".IMDdata" files and opens the data table.
//
// Threads (see StudyWorker.h): the worker reads no widget. What shapes the map (Start, Stop,
// points/octave, ratio, deltas, plots, route, amplifier) is taken at Start, and those controls
// are disabled while collecting. The L1 and L2 sliders stay live: their positions are taken
// in the marker call before each point. Freeze and continue are read at every burst through
// an atomic flag. The point table and the fields the display shows are written only inside
// the display calls, on the user-interface thread, so redraws never race the worker.
#include "IMDMappingData.h"
#include "StudyForm.h"
#include "fft.h"

#include <QPrinter>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

class TForm1;
class TCDKSlideBar;
class TChart3D;
class QAction;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

class TIMDmappingForm : public TStudyForm {
    Q_OBJECT
public:
    explicit TIMDmappingForm(TForm1& owner);
    ~TIMDmappingForm() override;

    // Controls, named as the window names them.
    TCDKSlideBar* ZUDSlideBar1;  // Start
    TCDKSlideBar* ZUDSlideBar4;  // Stop
    TCDKSlideBar* ZUDSlideBar3;  // L1
    TCDKSlideBar* ZUDSlideBar2;  // L2
    QDoubleSpinBox* RxSpinEdit1;  // points/octave
    QDoubleSpinBox* RxSpinEdit2;  // F1/F2 ratio
    QDoubleSpinBox* RxSpinEdit3;  // L1 delta
    QDoubleSpinBox* RxSpinEdit5;  // L2 delta
    QDoubleSpinBox* RxSpinEdit4;  // number of plots
    QPushButton* BitBtn1;        // Start / Stop
    QPushButton* BitBtn2;        // help
    QLabel* Label9;              // progress
    QToolButton* UpBtn;
    QToolButton* DownBtn;
    QToolButton* SpeedButton3;   // DP
    QToolButton* SpeedButton4;   // N
    QToolButton* SpeedButton5;   // phase
    QToolButton* SpeedButton10;  // s/n
    QToolButton* SpeedButton6;   // abs
    QToolButton* SpeedButton7;   // re
    QToolButton* SpeedButton1;   // loopback route
    QToolButton* SpeedButton2;   // probe route
    QToolButton* SpeedButton8;   // continue
    QToolButton* SpeedButton9;   // freeze
    TChart3D* Chart1;
    QMenu* PopupMenu1;
    QAction* Printgraph1;
    QAction* Displaydatatable1;
    QAction* Savedatatofile1;
    QAction* Loaddatafromfile1;
    bool PopupEnabled() const { return popupEnabled; }

    // State (the worker's copies reach these inside the display calls).
    int32_t F1 = 0, F2 = 0;
    int32_t L1Delta = 0, L2Delta = 0;
    int32_t Aves = 0;
    TIMDTable IMDTable;
    int32_t TotalPoints = 0;
    int32_t CurPoint = 0, CurPlot = 0;
    int32_t PointsDone = 0;
    int32_t PointsPerPlot = 0;
    uint8_t PlotMode = pmDP;
    bool RatioAxis = false;

    void BitBtn1Click() { StartStop(); }
    void BitBtn2Click();
    void DrawPointMarker();
    void UpdatePoint();
    void RedrawAll();
    void SpeedButton3Click();
    void UpBtnClick();
    void DownBtnClick();
    void SpeedButton1Click();
    void Printgraph1Click();
    void Displaydatatable1Click();
    void Savedatatofile1Click();
    void Loaddatafromfile1Click();

    QPrinter& Printer() { return printer; }

    // One accumulation record: a point's sums over all passes of its accepted bursts' blocks.
    struct StoreRecord {
        std::array<int64_t, 512> sums{};
        int64_t blocks = 0;
    };
    // Record (s − 1)·160 + (p − 1) of the store.
    const StoreRecord& Accumulated(int p, int s) const { return AccumStream.at(size_t((s - 1) * MapPoints + (p - 1))); }

private:
    // What the worker needs of the window, taken at Start.
    struct MapSettings {
        int start = 0, stop = 0;
        double ppo = 0, ratio = 0, l1Delta = 0, l2Delta = 0;
        int plots = 0;
        int amp = 1;
        bool probe = false;
    };

    void Start() override;
    void Controls(StudyControls state) override;
    void SetUpDevice();
    void Rounds();
    // One burst into sums; returns the number of good blocks.
    int Burst(std::array<int64_t, 512>& sums);
    void SetTones();
    void SetLevels(int l1Slider, int l2Slider);
    void Transform(TDoubleArray& spectrum, const std::array<int64_t, 512>& sums, int64_t blocks);
    void SetRouteAxis();
    void ShowPopup(const QPoint& at);
    QString DataFolder() const;

    TForm1& owner;
    TRealFFT RealFFT1;
    QPrinter printer;
    std::vector<StoreRecord> AccumStream;
    MapSettings map;
    std::atomic<bool> continueDown{true};
    bool popupEnabled = true;
    int markerPlot = 0, markerPoint = 0;  // 0: no marker
};
