# Builds the speciesscores package from this repository: the binding in
# src/ and the pipeline's own sources from ../src, named by the one list
# CMake builds them from (src/pipeline-sources.txt), never a second one.
import re
import sys
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

here = Path(__file__).resolve().parent
top = here.parent
src = top / "src"


def pipeline_sources():
    # The lines CMake reads: "LAYER PATH", PATH relative to src/.
    lines = (src / "pipeline-sources.txt").read_text(encoding="utf-8").splitlines()
    return [str(src / line.split()[1]) for line in lines if re.match(r"^[a-z]+ ", line)]


def cpu_count_sources():
    # The default thread count is the command line's: the CPUs of the
    # process's affinity mask and quota, which only Linux tells. These are
    # platform parts, which the list leaves to each build to choose.
    platform = "linux" if sys.platform.startswith("linux") else "other"
    return [str(src / "system" / "available_cpus.cpp"), str(src / "system" / f"available_cpus_{platform}.cpp")]


def file_sources():
    # The genotype readers open and seek files through the platform parts
    # of system/, which the list leaves to each build too.
    platform = "windows" if sys.platform == "win32" else "posix"
    return [str(src / "system" / f"{part}_{platform}.cpp") for part in ("utf8_files", "large_files")]


def version():
    # The project's one version, from its CMakeLists.txt.
    text = (top / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(species-scores VERSION ([0-9.]+)", text).group(1)


def eigen_include():
    for candidate in (Path("/usr/include/eigen3"), Path("/usr/local/include/eigen3")):
        if (candidate / "Eigen" / "SVD").is_file():
            return str(candidate)
    sys.exit("Eigen 3's headers were not found; install them (Debian: libeigen3-dev)")


core = Pybind11Extension(
    "speciesscores._core",
    [str(here / "src" / "binding.cpp"), *pipeline_sources(), *cpu_count_sources(), *file_sources()],
    include_dirs=[str(src), eigen_include()],
    # zlib inflates the compressed VCF files of the genotype readers.
    libraries=["z"],
    # A change to the list or to any header rebuilds the extension: the
    # check of what is stale looks only at these and the sources.
    depends=[str(src / "pipeline-sources.txt"), *sorted(str(h) for h in src.rglob("*.h"))],
    define_macros=[
        ("EIGEN_NO_DEBUG", None),
        ("EIGEN_DONT_PARALLELIZE", None),
        # The capacities the R package is built with: they size only the
        # dialogue's storage, which this package never makes.
        ("SPECIES_SCORES_MAX_SITES", "500"),
        ("SPECIES_SCORES_MAX_SPECIES", "500"),
        ("SPECIES_SCORES_MAX_COLUMNS", "100"),
    ],
    # No product may be fused into a multiply-add, nor any value-changing
    # optimisation made, or the doubles would differ from the program's.
    # The optimisation is the program's own (CMake's Release); Python's
    # -fwrapv, for its C code, holds back the loops' vectorisation.
    extra_compile_args=["-ffp-contract=off", "-fno-fast-math", "-O3", "-fno-wrapv", "-Wall", "-Wextra"],
    cxx_std=20,
)

ParallelCompile("SPECIES_SCORES_BUILD_JOBS", default=0).install()

setup(
    name="speciesscores",
    version=version(),
    description="Species scores and redundancy analysis with permutation tests, as the species-scores program",
    packages=["speciesscores"],
    ext_modules=[core],
    python_requires=">=3.9",
    install_requires=["numpy", "pandas"],
    extras_require={"plot": ["matplotlib"], "skbio": ["scikit-bio"]},
    zip_safe=False,
)
