#pragma once
// One reading of a temperature and humidity sensor. A reading that could not
// be made holds kFailed in all three fields.
struct TRHreading {
    static constexpr double kFailed = -1000.0;

    double temperature = kFailed;  // degrees Celsius
    double humidity = kFailed;     // percent relative humidity, not clipped to 0..100
    double dewPoint = kFailed;     // degrees Celsius

    void SetFailed() { temperature = humidity = dewPoint = kFailed; }
};
