// The carve's pieces that `kelvara.dask.carve` spreads over a cluster: the
// plan of an image's ranges, the scan of one range (on a worker, which opens
// the image where it stands), and the join and the output (on the client).
#pragma once

#include <pybind11/pybind11.h>

namespace kelvara_python {

// Does nothing where the build has no carve (no OpenSSL for the target).
void BindCarve(pybind11::module_& module);

}  // namespace kelvara_python
