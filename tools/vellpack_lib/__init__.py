"""Helpers of the vellpack command: PE resources, version info, Lua chunks, payload and skin."""
