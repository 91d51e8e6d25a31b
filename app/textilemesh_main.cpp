// Entry point of the textile run. Until the pipeline stages are in place it reports what it will do.
#include <filesystem>
#include <iostream>

int main() {
    std::cout << "orvik_textile_mesh: the textile run will mesh the .qyv tow files of "
              << std::filesystem::current_path().string()
              << " into TextileMesh_Linear, TextileMesh_Quadratic and TextileMesh file sets." << std::endl;
    std::cout << "The meshing stages are not built yet; nothing was written." << std::endl;
    return 0;
}
