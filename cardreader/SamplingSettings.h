#pragma once
// The sampling strategy's share of pontrix's settings: copied into the main
// dialog's strategy at start-up and back at exit. The other SampStrat keys
// stay in the settings object untouched.
class CFCconfiguration;
class SamplingStrategy;

void LoadSamplingSettings(const CFCconfiguration& cfg, SamplingStrategy& s);
void SaveSamplingSettings(const SamplingStrategy& s, CFCconfiguration& cfg);
