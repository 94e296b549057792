"""The SDK's logging helpers."""
