package net.minecraftforge.installer;

public class VersionInfo {
}
