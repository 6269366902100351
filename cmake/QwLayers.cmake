# The libraries in layer order, each with the libraries it uses directly.
#
#   qw_library(<folder> [<folder it uses> ...])
#
# A folder may use only folders on earlier lines, and an engine folder no
# ui folder: that keeps the layers platform -> core -> formats -> filtering
# -> display -> app, with positions, zca, tools, devices and cardreader
# placed above what they use and below what uses them. Name exactly the
# folders whose headers the folder's files include; scripts/check-layers.sh
# (run by ./test.sh) reads these lines, one call per line, and fails on an
# include that is not listed, on an entry that nothing includes, and on an
# entry that runs up the order.
#
# A folder with no sources yet makes no library; a folder with sources and no
# line here stops the configure step.

qw_library(platform)
qw_library(platform/ui   platform)
qw_library(core          platform)
qw_library(core/ui       platform platform/ui core)
qw_library(formats       platform core)
qw_library(formats/ui    core/ui formats)
qw_library(filtering     platform core formats)
qw_library(display       core formats filtering)
qw_library(positions     core formats)
qw_library(cardreader    platform core formats positions)
qw_library(devices       platform core formats display positions cardreader)
qw_library(display/ui    platform platform/ui core core/ui formats formats/ui filtering display devices)
qw_library(app           platform core formats)
qw_library(app/ui        platform platform/ui core core/ui formats display display/ui app)
qw_library(filtering/ui  platform platform/ui core core/ui filtering display/ui app/ui devices)
qw_library(positions/ui  platform/ui core core/ui display/ui app/ui positions)
qw_library(cardreader/ui platform platform/ui core core/ui cardreader)
qw_library(tools         platform core formats positions)
qw_library(tools/ui      platform/ui core core/ui formats display display/ui app/ui tools)
qw_library(zca           platform core formats)
qw_library(zca/ui        platform platform/ui core core/ui formats formats/ui filtering display display/ui app app/ui zca)
qw_library(devices/ui    platform platform/ui core core/ui display display/ui app app/ui devices)
