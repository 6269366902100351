#pragma once
// Registers the main frame's commands of the folder and file tools: label
// counter (33294), measure-file subsampler (33463), DAT file generator
// (33460), list-to-map converter (33301), folder splitter (32871) and
// unsplitter (33419). Call once at program start.
namespace FolderToolCommands {
void Register();
}
