# External libraries of the engine modules. Every package named here is
# installed by scripts/install-deps.
