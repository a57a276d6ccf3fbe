package net.minecraftforge.installer.json;

public class Install {
}
