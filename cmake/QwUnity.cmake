# Unity builds (QW_UNITY): the sources below define file-local helpers
# (anonymous namespace or static) under the same name as another source of
# their target. Each line names sources that must not share a translation
# unit: same-named helpers would clash, or worse, one with other parameters
# would be picked silently. A new source whose helper clashes shows as
# "redefinition of" in a unity build: add a line (or rename the helper in a
# test file).
qw_unity_apart(platform/SectorFetcher.cpp platform/Volume.cpp)  # DeviceFolder (other parameters)
qw_unity_apart(core/DataLog.cpp core/ProgramLog.cpp)  # kLineTimePattern
qw_unity_apart(core/DataLog.cpp core/ProgramLog.cpp)  # kNamePattern
qw_unity_apart(formats/ViretaFile.cpp formats/vyrFile.cpp formats/vyrFileWrite.cpp)  # H
qw_unity_apart(formats/CallTrigger.cpp formats/vyrFileEngine.cpp)  # kToneLimit
qw_unity_apart(filtering/CallMetrics.cpp filtering/VRfilterSlaveMeasure.cpp)  # kOctavesPerSecond
qw_unity_apart(filtering/ui/VRFilterPage.cpp filtering/ui/VRFilterPageSynthetic.cpp)  # F
qw_unity_apart(filtering/ui/ScannerDLG.cpp filtering/ui/VRfilterEdit.cpp filtering/ui/VRscan.cpp)  # Q
qw_unity_apart(filtering/ui/ScannerDLG.cpp filtering/ui/VRscan.cpp)  # S
qw_unity_apart(display/ui/FreqChooser.cpp display/ui/QuenfelFrame.cpp)  # Bytes
qw_unity_apart(display/ui/QuenfelViewCommands.cpp display/ui/VRViewCommands.cpp)  # Do
qw_unity_apart(display/ui/VRViewContext.cpp display/ui/VRViewDrag.cpp)  # Holds
qw_unity_apart(display/ui/PaintVRFullSpectrum.cpp display/ui/VRView.cpp)  # Inside
qw_unity_apart(display/ui/QuenfelView.cpp display/ui/QuenfelViewCommands.cpp)  # Inverse
qw_unity_apart(display/ui/QuenfelViewCommands.cpp display/ui/VRViewCommands.cpp)  # Row
qw_unity_apart(display/ui/QuenfelViewCommands.cpp display/ui/VRViewCommands.cpp)  # kDivratio
qw_unity_apart(display/ui/QuenfelViewCommands.cpp display/ui/VRViewCommands.cpp)  # kFilter
qw_unity_apart(display/ui/QuenfelViewCommands.cpp display/ui/VRViewCommands.cpp)  # kSmoothing
qw_unity_apart(app/ui/DlgHeader.cpp app/ui/HeaderBar.cpp app/ui/QuickEntryList.cpp app/ui/SpeciesList.cpp)  # Bytes
qw_unity_apart(app/ui/DlgHeader.cpp app/ui/HeaderBar.cpp app/ui/QuickEntryList.cpp app/ui/SpeciesList.cpp)  # Local
qw_unity_apart(app/ui/QuickEntryList.cpp app/ui/SpeciesList.cpp)  # kFilter
qw_unity_apart(positions/TrackerArrayFile.cpp positions/TrackerAzimuth.cpp positions/TrackerBatSolver.cpp positions/TrackerFrame.cpp positions/TrackerMicSolver.cpp positions/TrackerTdoaFile.cpp)  # Fmt
qw_unity_apart(positions/TrackerArrayFile.cpp positions/TrackerAzimuth.cpp positions/TrackerBatSolver.cpp positions/TrackerTdoaFile.cpp)  # kDegreesPerRadian
qw_unity_apart(positions/TrackerArrayFile.cpp positions/TrackerTdoaFile.cpp)  # kMemoryMessage
qw_unity_apart(positions/TrackerBatSolver.cpp positions/TrackerFrame.cpp positions/TrackerMicSolver.cpp)  # kPi
qw_unity_apart(zca/ui/MapView.cpp zca/ui/ZcaToolDialogs.cpp)  # Chooser
qw_unity_apart(zca/ui/ZCAviewCommands.cpp zca/ui/zcajoin.cpp)  # kFilter
qw_unity_apart(tools/FolderSplitter.cpp tools/VyrHeadDoc.cpp)  # ZcFilesIn
qw_unity_apart(tools/ui/VyrHeadFrame.cpp tools/ui/WaveToViretaDlg.cpp)  # Bytes
qw_unity_apart(tools/ui/FileDisperser.cpp tools/ui/WaveToViretaDlg.cpp)  # FolderOf
qw_unity_apart(tools/ui/ConverterOldFormats.cpp tools/ui/FileDisperser.cpp tools/ui/VyrHeadFrame.cpp tools/ui/WaveToViretaDlg.cpp tools/ui/ZcTreeToolDlg.cpp)  # Shown
qw_unity_apart(tools/ui/FolderJobDlg.cpp tools/ui/ZcTreeToolDlg.cpp)  # kJob
qw_unity_apart(tools/ui/DialogDivrat.cpp tools/ui/WaveToViretaDlg.cpp)  # kRatios
qw_unity_apart(tools/ui/ConvertOversizedZCfiles.cpp tools/ui/ConverterOldFormats.cpp tools/ui/ConverterViretaToDotZC.cpp)  # remembered
qw_unity_apart(devices/Monitor.cpp devices/TRHmonitor.cpp)  # kBaud
qw_unity_apart(devices/ui/FnDLpage01.cpp devices/ui/FnDLpage02.cpp)  # FromPath
qw_unity_apart(cardreader/CardFirstPass.cpp cardreader/CardSecondPass.cpp cardreader/ResynchRepair.cpp)  # E
qw_unity_apart(cardreader/ResynchRepair.cpp cardreader/SamplingTableWriter.cpp)  # WriteAt
qw_unity_apart(cardreader/CardDownload.cpp cardreader/DownloadRecorder.cpp)  # kIdCharacters
qw_unity_apart(cardreader/SamplingStrategy.cpp cardreader/SynchPulse.cpp)  # kMinute
qw_unity_apart(cardreader/CardEraser.cpp cardreader/CardScan.cpp cardreader/DiskFixer.cpp cardreader/FileFixer.cpp cardreader/ResynchRepair.cpp cardreader/SamplingTableWriter.cpp)  # kSector
qw_unity_apart(cardreader/ui/CardPrepCommands.cpp cardreader/ui/SamplingCommand.cpp)  # Path

qw_unity_apart(tests/app/ui/test_SpeciesAndHeaderBars.cpp tests/app/ui/test_ZcFileCommands.cpp)  # Species
qw_unity_apart(tests/cardreader/test_CardEraser.cpp tests/cardreader/test_ResynchRepair.cpp)  # Card
qw_unity_apart(tests/cardreader/test_SamplingStrategy.cpp tests/cardreader/test_SamplingTables.cpp)  # FixedNow
qw_unity_apart(tests/cardreader/test_CardFixers.cpp tests/cardreader/test_ResynchRepair.cpp)  # Image
qw_unity_apart(tests/cardreader/test_SamplingStrategy.cpp tests/cardreader/test_SamplingTables.cpp)  # S
qw_unity_apart(tests/cardreader/test_CardDownload.cpp tests/cardreader/test_DownloadRecorder.cpp)  # Sec
qw_unity_apart(tests/cardreader/test_CardDownload.cpp tests/cardreader/test_DownloadRecorder.cpp)  # TestAsker
qw_unity_apart(tests/cardreader/test_CardDownload.cpp tests/cardreader/test_DownloadRecorder.cpp)  # kHour
qw_unity_apart(tests/cardreader/test_CardDownload.cpp tests/cardreader/test_DownloadRecorder.cpp tests/cardreader/test_IntervalQueue.cpp tests/cardreader/test_ResynchRepair.cpp)  # kSecond
qw_unity_apart(tests/cardreader/ui/test_CardPrepCommands.cpp tests/cardreader/ui/test_SampStratWizard.cpp)  # Boxes
qw_unity_apart(tests/cardreader/ui/test_CardPrepCommands.cpp tests/cardreader/ui/test_PontrixDlg.cpp tests/cardreader/ui/test_PontrixSerial.cpp)  # D
qw_unity_apart(tests/core/test_StringLists.cpp tests/core/test_VRTkorvo.cpp)  # Fields
qw_unity_apart(tests/core/test_VRT64.cpp tests/core/test_VRT64Text.cpp)  # Inv
qw_unity_apart(tests/core/test_FileReplace.cpp tests/core/test_ProgramLog.cpp)  # Names
qw_unity_apart(tests/devices/test_DailyLog.cpp tests/devices/test_UnattendedSchedule.cpp)  # At
qw_unity_apart(tests/devices/test_CardDownloader.cpp tests/devices/test_KORVOconverter.cpp)  # Harness
qw_unity_apart(tests/devices/test_CardDownloader.cpp tests/devices/test_MonitorVR.cpp)  # kNight
qw_unity_apart(tests/devices/ui/test_UnattendedLaunch.cpp tests/devices/ui/test_UnattendedSupervisor.cpp)  # At
qw_unity_apart(tests/devices/ui/test_UnattendedLaunch.cpp tests/devices/ui/test_UnattendedSupervisor.cpp)  # Plus
qw_unity_apart(tests/display/ui/test_PaintVR.cpp tests/display/ui/test_PaintVREngineRuns.cpp)  # Harness
qw_unity_apart(tests/display/ui/test_CallFileCheck.cpp tests/display/ui/test_PaintVR.cpp tests/display/ui/test_PaintVREngineRuns.cpp tests/display/ui/test_VRView.cpp)  # WriteRecording
qw_unity_apart(tests/display/ui/test_PaintQuenfel.cpp tests/display/ui/test_PaintVR.cpp)  # kRed
qw_unity_apart(tests/filtering/test_CallMetricsScreening.cpp tests/filtering/test_VRfilterSlave.cpp tests/filtering/test_VRfilterSlaveCalls.cpp tests/filtering/test_VRfilterSlaveMeasure.cpp)  # Probe
qw_unity_apart(tests/filtering/test_VRfilterPumps.cpp tests/filtering/test_VRscanRun.cpp)  # Recording
qw_unity_apart(tests/filtering/test_VRfilter.cpp tests/filtering/test_VRfilterscan.cpp)  # WriteAll
qw_unity_apart(tests/filtering/test_VRfilterPumps.cpp tests/filtering/test_VRscanRun.cpp)  # kStart
qw_unity_apart(tests/filtering/test_CallMetrics.cpp tests/filtering/test_VRfilterPumps.cpp)  # Train: a function here, filtertest::Train there
qw_unity_apart(tests/filtering/test_CallMetrics.cpp tests/filtering/test_VRfilterSlave.cpp)  # Train: a function here, filtertest::Train there
qw_unity_apart(tests/filtering/test_CallMetrics.cpp tests/filtering/test_VRfilterSlaveCalls.cpp)  # Train: a function here, filtertest::Train there
qw_unity_apart(tests/filtering/test_CallMetrics.cpp tests/filtering/test_VRfilterSlaveMeasure.cpp)  # Train: a function here, filtertest::Train there
qw_unity_apart(tests/filtering/test_CallMetrics.cpp tests/filtering/test_VRscanRun.cpp)  # Train: a function here, filtertest::Train there
qw_unity_apart(tests/filtering/test_CallMetrics.cpp tests/filtering/test_CallMetricsScreening.cpp)  # Train: a function here, filtertest::Train there
qw_unity_apart(tests/filtering/ui/test_VRfilterEdit.cpp tests/filtering/ui/test_VRscan.cpp)  # Boxes
qw_unity_apart(tests/formats/test_ViretaFile.cpp tests/formats/test_ZcFileHeader.cpp)  # Bytes
qw_unity_apart(tests/formats/test_VRfileVML.cpp tests/formats/test_vyrFileEngine.cpp)  # Call
qw_unity_apart(tests/formats/test_ViretaFile.cpp tests/formats/test_vyrFileHeaderLine.cpp)  # MakeFile
qw_unity_apart(tests/formats/test_SafeFileWrite.cpp tests/formats/test_VRfileVPL.cpp)  # Names
qw_unity_apart(tests/formats/test_RegularFileReaders.cpp tests/formats/test_VRfileVNL.cpp)  # Reader
qw_unity_apart(tests/formats/test_ViretaFileLive.cpp tests/formats/test_vyrFileEngine.cpp)  # Start
qw_unity_apart(tests/formats/test_ViretaFileLive.cpp tests/formats/test_vyrFileEngine.cpp)  # Taken
qw_unity_apart(tests/formats/test_DatStreamWriter.cpp tests/formats/test_ViretaFileLive.cpp tests/formats/test_vyrFileEngine.cpp)  # kStart
qw_unity_apart(tests/positions/test_GPSUfile.cpp tests/positions/test_GPXfile.cpp tests/positions/test_GpsIntegration.cpp tests/positions/test_Matrix.cpp)  # At
qw_unity_apart(tests/positions/test_GpsFileMaker.cpp tests/positions/test_GpsIntegration.cpp)  # MakeRecording
qw_unity_apart(tests/positions/test_TrackerMicSolver.cpp tests/positions/test_TrackerTdoaFile.cpp)  # kTitle
qw_unity_apart(tests/tools/test_FileDispersal.cpp tests/tools/test_FolderSplitter.cpp tests/tools/test_WaveToViretaConverter.cpp tests/tools/test_ZcTreeConverter.cpp)  # FilesBelow
qw_unity_apart(tests/tools/test_VyrHeadDoc.cpp tests/tools/test_ZcTreeConverter.cpp)  # Tool
qw_unity_apart(tests/tools/ui/test_FolderToolDialogs.cpp tests/tools/ui/test_ZcConverterDialogs.cpp)  # Boxes
qw_unity_apart(tests/tools/ui/test_FolderToolDialogs.cpp tests/tools/ui/test_ZcConverterDialogs.cpp)  # ShowAndWait
qw_unity_apart(tests/zca/test_MapFile.cpp tests/zca/test_ZCAtester.cpp tests/zca/test_ZCAtimeShift.cpp tests/zca/test_ZcaLongPasses.cpp)  # kStart
qw_unity_apart(tests/zca/ui/test_MapWindow.cpp tests/zca/ui/test_PaintZCA.cpp tests/zca/ui/test_ZCAview.cpp)  # kStart
