package net.minecraftforge.installer.actions;

import fake.Script;
import java.io.File;
import java.io.IOException;
import java.util.function.Predicate;
import net.minecraftforge.installer.SimpleInstaller;
import net.minecraftforge.installer.json.InstallV1;

public class ClientInstall {
    private final ProgressCallback monitor;

    public ClientInstall(InstallV1 profile, ProgressCallback monitor) {
        this.monitor = monitor;
    }

    public boolean run(File target, Predicate<String> optionals, File installer) throws Exception {
        if (!SimpleInstaller.headless || !installer.isFile() || !optionals.test("anything")) {
            monitor.message("would open a window");
            return false;
        }
        for (String line : Script.lines(ClientInstall.class)) {
            monitor.message(line);
        }
        Script.pause(ClientInstall.class);
        boolean result = Boolean.parseBoolean(Script.setting(ClientInstall.class, "result.txt", "true"));
        if (result) {
            Script.installVersion(ClientInstall.class, target, null);
        }
        return result;
    }
}
