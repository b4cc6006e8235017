// The stand-ins for outside components that the workspace object and its helpers create by
// ProgID. The job runner registers them once; a real component named in Components.ini still wins.
#pragma once

namespace suite::components {

void RegisterWorkspaceComponents();

} // namespace suite::components
