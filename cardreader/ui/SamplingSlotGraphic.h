#pragma once
// A picture of sampling tables: one row per night, one column per
// five-minute slot from 12:00 to 12:00, each cell shaded by the seconds the
// slot grants (the classes of the check file: 300 s, over 200, over 100,
// over 0, none); a night the module does not record at all (before the
// start or after the last date) is greyed across. Paint() draws on any
// thread; the widget shows the last picture given. UI thread for the widget.
#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

class SamplingStrategy;

class SamplingSlotGraphic : public QWidget {
    Q_OBJECT
public:
    struct Night {
        std::int32_t packedDate = 0;  // as in the table sector (offset 72)
        bool used = true;             // the night records (offset 76)
        std::array<std::uint8_t, 288> codes{};
    };

    explicit SamplingSlotGraphic(QWidget* parent = nullptr);

    void SetNights(std::vector<Night> nights);
    const std::vector<Night>& Nights() const { return nights_; }
    // The first `count` table sectors a copy of the strategy would write
    // now (none when the strategy cannot be computed).
    static std::vector<Night> NightsOf(const SamplingStrategy& strategy, int count);
    static QImage Paint(const std::vector<Night>& nights, int width);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::vector<Night> nights_;
};
