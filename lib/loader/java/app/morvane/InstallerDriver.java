package app.morvane;

import java.io.File;
import java.io.OutputStream;
import java.lang.reflect.Method;
import java.util.function.Predicate;

/**
 * Runs the client installation of a current Forge installer without its
 * window. Everything of the installer is reached by reflection, so this one
 * class works with any installer of that generation on the class path. The
 * last line printed is the installation's result, "true" on success.
 */
public final class InstallerDriver {
    private static final String PACKAGE = "net.minecraftforge.installer.";

    private InstallerDriver() {
    }

    public static void main(String[] args) throws Exception {
        ClassLoader loader = InstallerDriver.class.getClassLoader();
        Class<?> simpleInstaller = Class.forName(PACKAGE + "SimpleInstaller", true, loader);
        simpleInstaller.getField("headless").setBoolean(null, true);

        Class<?> profileClass;
        try {
            profileClass = Class.forName(PACKAGE + "json.InstallV1", true, loader);
        } catch (ClassNotFoundException olderInstaller) {
            profileClass = Class.forName(PACKAGE + "json.Install", true, loader);
        }
        Object profile = Class.forName(PACKAGE + "json.Util", true, loader).getMethod("loadInstallProfile").invoke(null);

        Class<?> callbackClass = Class.forName(PACKAGE + "actions.ProgressCallback", true, loader);
        Object callback = callbackClass.getMethod("withOutputs", OutputStream[].class)
                .invoke(null, (Object) new OutputStream[] {System.out});

        File target = new File(args.length > 0 ? args[0] : ".");
        Class<?> clientInstall = Class.forName(PACKAGE + "actions.ClientInstall", true, loader);
        Object action = clientInstall.getConstructor(profileClass, callbackClass).newInstance(profile, callback);
        File installerJar = new File(simpleInstaller.getProtectionDomain().getCodeSource().getLocation().toURI());
        Predicate<String> everything = optional -> true;

        // The shape of run() changed between installer releases; call whichever this one has.
        Object result = null;
        for (Method run : clientInstall.getMethods()) {
            if (!run.getName().equals("run")) {
                continue;
            }
            Class<?>[] parameters = run.getParameterTypes();
            if (parameters.length == 2 && parameters[1] == Predicate.class) {
                result = run.invoke(action, target, everything);
            } else if (parameters.length == 2) {
                result = run.invoke(action, target, installerJar);
            } else {
                result = run.invoke(action, target, everything, installerJar);
            }
        }
        callbackClass.getMethod("message", String.class).invoke(callback, String.valueOf(result));
    }
}
